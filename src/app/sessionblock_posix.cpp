#include "sessionblock.h"

SessionEndBlock::SessionEndBlock(QWidget *window, const QString &) : m_window(window) {}

SessionEndBlock::~SessionEndBlock() = default;
