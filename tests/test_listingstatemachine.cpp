// What the window says of a listing's life, event by event, without a
// window: running, ended, failed and why, what its script left running.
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

const std::string kLeftRunning = ": o script terminou; um processo dele ainda escreve…";

std::ostream &operator<<(std::ostream &out, const Life &life) { return out << life.name; }

class ListingLife : public testing::TestWithParam<Life> {};

TEST_P(ListingLife, SaysWhatTheWindowShows)
{
    // As Linux reads text: the code pages have tests of their own.
    ListingStateMachine machine{script::TextReading{}};
    GetParam().events(machine);
    EXPECT_EQ(machine.state(), GetParam().state);
    EXPECT_EQ(machine.runningText(), GetParam().running);
    EXPECT_EQ(machine.running(), !GetParam().running.empty());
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
             "A listagem \"info / link\" terminou com erro (código -1073741819, 0xC0000005):\nERRO: servidor fora "
             "do ar (codigo 503)"},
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
        Life{"SucceededLeavingAChildThatWrites",
             [](ListingStateMachine &w) {
                 w.started("Recente");
                 w.ended(exited(0));
                 w.leftRunning();
             },
             State::Succeeded, "Listagem \"Recente\"" + kLeftRunning, ""},
        Life{"FailedLeavingAChildThatWrites",
             [](ListingStateMachine &w) {
                 w.started("Buscar");
                 w.ended(exited(2, kDown));
                 w.leftRunning();
             },
             State::Failed, "Listagem \"Buscar\"" + kLeftRunning,
             "A listagem \"Buscar\" terminou com erro (código 2):\nERRO: servidor fora do ar (codigo 503)"},
        Life{"FailureDismissedWhileAChildWrites",
             [](ListingStateMachine &w) {
                 w.started("Buscar");
                 w.ended(exited(2, kDown));
                 w.leftRunning();
                 w.dismissed();
             },
             State::Idle, "Listagem \"Buscar\"" + kLeftRunning, ""},
        Life{"ChildLeftRunningEnds",
             [](ListingStateMachine &w) {
                 w.started("Recente");
                 w.ended(exited(0));
                 w.leftRunning();
                 w.allGone();
             },
             State::Succeeded, "", ""},
        Life{"ChildLeftRunningGoesWithANewListing",
             [](ListingStateMachine &w) {
                 w.started("Recente");
                 w.ended(exited(0));
                 w.leftRunning();
                 w.started("Buscar");
             },
             State::Running, "Listagem \"Buscar\" em andamento…", ""},
        Life{"ChildLeftRunningEndedAtClose",
             [](ListingStateMachine &w) {
                 w.started("Recente");
                 w.ended(exited(0));
                 w.leftRunning();
                 w.closing();
             },
             State::Succeeded, "", ""},
        Life{"NothingLeftRunningOfAListingGoneWithoutAWord",
             [](ListingStateMachine &w) {
                 w.started("Recente");
                 w.ended(std::nullopt);
                 w.leftRunning();
             },
             State::Idle, "", ""},
        Life{"PerlsOwnFailureSaidFirst",
             [](ListingStateMachine &w) {
                 w.started("Recente");
                 w.ended(exited(2, "Can't locate Foo/Bar.pm in @INC (you may need to install the Foo::Bar "
                                   "module) (@INC contains: /usr/lib) at script.pl line 3.\nBEGIN failed--"
                                   "compilation aborted at script.pl line 3.\n"));
             },
             State::Failed, "",
             "A listagem \"Recente\" terminou com erro (código 2):\nO Perl não encontrou o módulo Foo::Bar, de "
             "que o script precisa. Instale-o pelo CPAN, num terminal:\n    cpan Foo::Bar\nou pelo gerenciador "
             "de pacotes da distribuição: no Fedora, sudo dnf install 'perl(Foo::Bar)'; no Debian e no Ubuntu, "
             "apt-file search Foo/Bar.pm mostra o pacote que o traz.\n\nCan't locate Foo/Bar.pm in @INC (you may "
             "need to install the Foo::Bar module) (@INC contains: /usr/lib) at script.pl line 3.\nBEGIN failed--"
             "compilation aborted at script.pl line 3."},
        Life{"SucceededStaysSucceededAtClose",
             [](ListingStateMachine &w) {
                 w.started("Recente");
                 w.ended(exited(0));
                 w.closing();
                 w.superseded();
             },
             State::Succeeded, "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
