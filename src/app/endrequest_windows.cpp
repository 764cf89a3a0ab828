#include "endrequest.h"

EndRequest::EndRequest(QObject *parent) : QObject(parent) {}
