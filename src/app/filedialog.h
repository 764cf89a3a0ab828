// An open or save dialog that, like a dialog component on a form, lives as
// long as its window and remembers the name it gave last. Running it goes
// through a replaceable runner, so that tests can answer it.
#pragma once

#include <QString>

#include <functional>

class QWidget;

class FileDialog {
public:
    enum class Kind { Open, Save };
    // Shows the dialog with dialog.fileName in its name box; on confirmation
    // stores the chosen full path in dialog.fileName and returns true.
    using Runner = std::function<bool(FileDialog &dialog, QWidget *parent)>;

    explicit FileDialog(Kind kind);

    Kind kind() const { return m_kind; }
    // Runs the dialog; the name chosen is given with the system's own
    // separators, and the working directory is the same afterwards.
    bool execute(QWidget *parent);
    void setRunner(Runner runner) { m_runner = std::move(runner); }

    // The name box's text: what the dialog opens with and what it gave last.
    QString fileName;

private:
    Kind m_kind;
    Runner m_runner;
};

namespace filedialog {

// The system's own dialog, implemented once per platform: no title, filter,
// default extension or folder of its own; it opens in the working directory
// (or where the remembered name lies), accepts any name, existing or not,
// asks nothing before a name is replaced (nothing is written until the
// user saves again), and leaves no settings behind.
bool runSystemDialog(FileDialog &dialog, QWidget *parent);

} // namespace filedialog
