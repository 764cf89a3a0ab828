// Any field values: every command's parameter text, once cmd.exe has had
// it, hands the script exactly the arguments it receives on Linux, and a
// quoted value is always one argument of its own.
#include "cmdmodel.h"
#include "command.h"
#include "require.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Up to three values, parted by NUL bytes, which no field holds; the
    // input's last byte picks the mode list's index and the advanced options.
    std::vector<std::string> values(3);
    std::size_t value = 0;
    for (std::size_t i = 0; i + 1 < size; ++i) {
        if (data[i] == 0 && value + 1 < values.size())
            ++value;
        else
            values[value] += char(data[i]);
    }
    const unsigned choices = size ? data[size - 1] : 0;
    const int mode = int(choices & 1);
    const script::Advanced advanced{(choices & 2) != 0, values[2], (choices & 4) != 0};

    const std::vector<script::Command> commands = {
        script::urlDownload(values[0], mode, advanced),
        script::fileDownload(values[0], mode, advanced),
        script::recentReleases(values[1]),
        script::search(values[0], values[1]),
        script::categoryIndex(values[1]),
        script::categoryListing(values[0], values[1]),
        script::categoryDownload(values[0], values[1], mode),
        script::urlInformation(values[0]),
        script::urlLinks(values[0]),
        script::fileInformation(values[0]),
        script::fileLinks(values[0]),
    };
    for (const script::Command &command : commands) {
        const std::vector<std::string> arguments = script::arguments(command);
        require(cmdmodel::argumentsThroughCmd(command) == arguments);
        for (const script::Piece &piece : command.pieces)
            require(piece.kind != script::Piece::Kind::Quoted ||
                    std::find(arguments.begin(), arguments.end(), piece.text) != arguments.end());
    }
    return 0;
}
