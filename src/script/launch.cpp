#include "launch.h"

#include "textfile.h"

#include <filesystem>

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

// Who holds the relay file, said so that the user can find and end it: a
// process left over from an earlier listing, or another program's.
std::string holdersSentence(const std::vector<std::string> &holders)
{
    if (holders.empty())
        return {};
    std::string names;
    for (std::size_t i = 0; i < holders.size(); ++i)
        names += (i == 0 ? "" : i + 1 == holders.size() ? " e " : ", ") + holders[i];
    return holders.size() == 1
               ? "\nO processo " + names +
                     " ainda usa o arquivo, talvez de uma listagem anterior; encerre-o para listar de novo."
               : "\nOs processos " + names +
                     " ainda usam o arquivo, talvez de uma listagem anterior; encerre-os para listar de novo.";
}

} // namespace

std::string pathIn(const std::string &folder, const char *name)
{
    return (std::filesystem::u8path(folder) / std::filesystem::u8path(name)).u8string();
}

LaunchResult launch(const Command &command, Listing *superseded)
{
    return launch(command, LaunchPlace{files::currentFolder(), superseded, nullptr, nullptr});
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
               sentence(result.relayFailure) + holdersSentence(result.relayHolders);
    if (result.terminalMissing)
        return "Nenhum terminal foi encontrado (x-terminal-emulator ou xterm) para mostrar o "
               "download; o comando não foi iniciado.";
    if (!result.failure.empty())
        return "O comando não pôde ser iniciado: " + sentence(result.failure);
    return {};
}

} // namespace script
