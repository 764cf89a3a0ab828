// The two ways the program speaks to the user, shared by both windows: the
// simple message box and the default error handler. Both carry the
// application title as caption.
#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <new>

class QMessageBox;
class QObject;

namespace messages {

inline const QString kApplicationTitle = QStringLiteral("Torvane GUI");

// A modal box centred on the screen, no icon, one OK button that both Enter
// and Esc press.
void showMessage(const QString &text);

// The error box: error icon, OK button, the message with a full stop added
// when it does not already end in one or in a lower character.
void showError(const QString &text);

QString withFullStop(const QString &text);

enum class Answer { Yes, No, Cancel };
enum class Choices { YesNo, YesNoCancel };

// A question in a modal box with the application title as caption, the
// question icon and the buttons "Sim", "Não" and, when offered,
// "Cancelar"; Enter answers Yes, Esc Cancel (or No, where there is no
// Cancel). prepare, when given, sees the box before it opens, say to close
// it when what it asks about has settled itself (the answer is then No, or
// Cancel where offered).
Answer ask(const QString &question, Choices choices,
           const std::function<void(QMessageBox &)> &prepare = {});

// The same boxes without waiting for them: each opens, modal to the whole
// application, and the call returns at once. The answer, or the box's
// closing, is handed to a function run with context (not once context has
// gone). A box whose cause settles itself meanwhile (the save it asks
// about has ended) is closed with withdraw(), and its function then does
// not run.
QMessageBox *askLater(const QString &question, Choices choices, const QObject *context,
                      std::function<void(Answer)> answered);
QMessageBox *showErrorLater(const QString &text, const QObject *context = nullptr,
                            std::function<void()> closed = {});
QMessageBox *showMessageLater(const QString &text);
void withdraw(QMessageBox *box);

// Runs an event handler so that no failure escapes into Qt's event loop:
// the failure's message goes to the error box and the program goes on.
// Tells whether the handler ran through.
template <typename Handler>
bool guarded(Handler &&handler)
{
    try {
        handler();
        return true;
    } catch (const std::bad_alloc &) {
        // The library's words for it are no sentence for a user.
        showError(QStringLiteral("Não há memória suficiente para concluir a operação"));
    } catch (const std::exception &error) {
        showError(QString::fromUtf8(error.what()));
    } catch (...) {
        showError(QStringLiteral("Erro desconhecido"));
    }
    return false;
}

// Runs a handler whose failures are meant to pass without a word.
template <typename Handler>
void swallowed(Handler &&handler) noexcept
{
    try {
        handler();
    } catch (...) {
    }
}

} // namespace messages
