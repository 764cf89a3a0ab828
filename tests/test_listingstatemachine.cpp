// What the window says of a listing's life, event by event, without a
// window: running, ended, failed and why.
#include "listingstatemachine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using script::ListingStateMachine;
using State = ListingStateMachine::State;

script::Ending exited(std::uint32_t code, std::string errorOutput = {})
{
    script::Ending ending;
    ending.code = code;
    ending.errorOutput = std::move(errorOutput);
    return ending;
}

script::Ending killedBy(std::uint32_t signal)
{
    script::Ending ending = exited(signal);
    ending.signalled = true;
    return ending;
}

const std::string kDown = "ERRO: servidor fora do ar (codigo 503)\n";

struct Life {
    const char *name;
    std::function<void(ListingStateMachine &)> events;
    State state;
    std::string running;
    std::string failure;
};

std::ostream &operator<<(std::ostream &out, const Life &life) { return out << life.name; }

class ListingLife : public testing::TestWithParam<Life> {};

TEST_P(ListingLife, SaysWhatTheWindowShows)
{
    ListingStateMachine machine;
    GetParam().events(machine);
    EXPECT_EQ(machine.state(), GetParam().state);
    EXPECT_EQ(machine.runningText(), GetParam().running);
    EXPECT_EQ(machine.failureText(), GetParam().failure);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ListingLife,
    testing::Values(
        Life{"NothingStartedYet", [](ListingStateMachine &) {}, State::Idle, "", ""},
        Life{"Running", [](ListingStateMachine &w) { w.started("Recente"); }, State::Running,
             "Listagem \"Recente\" em andamento…", ""},
        Life{"Succeeded",
             [](ListingStateMachine &w) {
                 w.started("Buscar");
                 w.ended(exited(0, "aviso: lento\n"));
             },
             State::Succeeded, "", ""},
        Life{"Failed",
             [](ListingStateMachine &w) {
                 w.started("Categoria");
                 w.ended(exited(2, kDown));
             },
             State::Failed, "",
             "A listagem \"Categoria\" terminou com erro (código 2):\nERRO: servidor fora do ar (codigo 503)"},
        Life{"FailedWithoutAWord",
             [](ListingStateMachine &w) {
                 w.started("Listar");
                 w.ended(exited(1));
             },
             State::Failed, "", "A listagem \"Listar\" terminou com erro (código 1), sem mensagem do script."},
        Life{"FailedWithAWindowsStatusCode",
             [](ListingStateMachine &w) {
                 w.started("info / link");
                 w.ended(exited(0xC0000005, kDown));
             },
             State::Failed, "",
             "A listagem \"info / link\" terminou com erro (código 0xC0000005):\nERRO: servidor fora do ar "
             "(codigo 503)"},
        Life{"KilledFromOutside",
             [](ListingStateMachine &w) {
                 w.started("Recente");
                 w.ended(killedBy(9));
             },
             State::Failed, "", "A listagem \"Recente\" foi interrompida pelo sinal 9, sem mensagem do script."},
        Life{"GoneWithoutAWord",
             [](ListingStateMachine &w) {
                 w.started("Recente");
                 w.ended(std::nullopt);
             },
             State::Idle, "", ""},
        Life{"SupersededByANewerOne",
             [](ListingStateMachine &w) {
                 w.started("Recente");
                 w.started("Buscar");
             },
             State::Running, "Listagem \"Buscar\" em andamento…", ""},
        Life{"SupersededByOneThatCouldNotStart",
             [](ListingStateMachine &w) {
                 w.started("Recente");
                 w.superseded();
                 w.ended(exited(137));
             },
             State::Superseded, "", ""},
        Life{"EndedAtClose",
             [](ListingStateMachine &w) {
                 w.started("Recente");
                 w.closing();
                 w.ended(killedBy(9));
             },
             State::EndedAtClose, "", ""},
        Life{"FailureDismissed",
             [](ListingStateMachine &w) {
                 w.started("Recente");
                 w.ended(exited(2, kDown));
                 w.dismissed();
             },
             State::Idle, "", ""},
        Life{"FailureGoesWhenTheNextListingStarts",
             [](ListingStateMachine &w) {
                 w.started("Recente");
                 w.ended(exited(2, kDown));
                 w.started("Recente");
             },
             State::Running, "Listagem \"Recente\" em andamento…", ""},
        Life{"SucceededStaysSucceededAtClose",
             [](ListingStateMachine &w) {
                 w.started("Recente");
                 w.ended(exited(0));
                 w.closing();
                 w.superseded();
             },
             State::Succeeded, "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

struct Words {
    const char *name;
    std::string errorOutput;
    std::string shown;
};

std::ostream &operator<<(std::ostream &out, const Words &words) { return out << words.name; }

class ScriptWords : public testing::TestWithParam<Words> {};

TEST_P(ScriptWords, AreItsLastLinesDecodedAsListingsAre)
{
    EXPECT_EQ(script::lastLines(GetParam().errorOutput), GetParam().shown);
}

const std::string kLongLine = std::string(400, 'a') + "fim";

INSTANTIATE_TEST_SUITE_P(
    Table, ScriptWords,
    testing::Values(Words{"OneLine", kDown, "ERRO: servidor fora do ar (codigo 503)"},
                    Words{"LastFourLinesWithWords", "1\n2\n\n3\r\n4\n5\n\n\n", "2\n3\n4\n5"},
                    Words{"Utf8", "Não há conexão\n", "Não há conexão"},
                    Words{"SystemCodePage", "N\xe3o h\xe1 conex\xe3o\n", "Não há conexão"},
                    Words{"StrayByteAmongUtf8", "Conex\xc3\xa3o \xff falhou\n", "Conexão ÿ falhou"},
                    Words{"ControlCharacters", "\x1b[31mERRO\x1b[0m\tfim\n", "[31mERRO [0m fim"},
                    Words{"LongLineKeepsItsEnd", kLongLine + "\n", "…" + kLongLine.substr(103)},
                    Words{"LongLineNeverCutInsideACharacter", "ç" + std::string(299, 'a'), "…" + std::string(299, 'a')},
                    Words{"KeptTailBeginsInsideALine",
                          std::string(script::kErrorTailSize - 7, 'x') + "\nfalhou", "falhou"},
                    Words{"Nothing", "", ""},
                    Words{"OnlyBlanks", " \n\t\n", ""}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
