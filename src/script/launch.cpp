#include "launch.h"

#include "textfile.h"

#include <utility>

namespace script {
namespace {

// A reason closes with a full stop, as in the error box: unless it already
// ends in one or in a character of a lower code (a blank, a bracket).
std::string sentence(const std::string &reason)
{
    std::string text = files::trimReason(reason);
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}

} // namespace

Listing::~Listing() { close(); }

Listing::Listing(Listing &&other) noexcept : m_handles(std::exchange(other.m_handles, {})) {}

Listing &Listing::operator=(Listing &&other) noexcept
{
    if (this != &other) {
        close();
        m_handles = std::exchange(other.m_handles, {});
    }
    return *this;
}

std::string describe(const LaunchResult &result)
{
    const std::string folder = "\n" + result.folder;
    if (result.perlMissing && result.scriptMissing)
        return "O perl não foi encontrado no caminho de busca (PATH) e o script.pl não foi "
               "encontrado na pasta:" + folder + "\nO comando não foi iniciado.";
    if (result.perlMissing)
        return "O perl não foi encontrado no caminho de busca (PATH); o comando não foi "
               "iniciado.\nO script.pl é procurado na pasta:" + folder;
    if (result.scriptMissing)
        return "O script.pl não foi encontrado na pasta:" + folder +
               "\nO comando não foi iniciado.";
    if (!result.relayFailure.empty())
        return "A saída da listagem não pode ser gravada; o comando não foi iniciado.\n" +
               sentence(result.relayFailure);
    if (result.terminalMissing)
        return "Nenhum terminal foi encontrado (x-terminal-emulator ou xterm) para mostrar o "
               "download; o comando não foi iniciado.";
    if (!result.failure.empty())
        return "O comando não pôde ser iniciado: " + sentence(result.failure);
    return {};
}

} // namespace script
