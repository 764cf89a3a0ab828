#include "filedialog.h"

FileDialog::FileDialog(Kind kind) : m_kind(kind), m_runner(filedialog::runSystemDialog) {}

bool FileDialog::execute(QWidget *parent) { return m_runner(*this, parent); }
