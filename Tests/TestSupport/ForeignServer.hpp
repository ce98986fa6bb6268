#pragma once

#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "OrviaFiles/FileText.hpp"
#include "TestSupport/Eventually.hpp"
#include "TestSupport/NeedsRoot.hpp"
#include "TestSupport/OwnedProcess.hpp"

namespace orvia::testing {

/// A server of another uid (nobody) listening at a socket path of this user's
/// folders: whoever made that path first. It answers every connection as the
/// service would ("ok"), and counts each byte a client sent it in `log`, so a
/// test sees whether anything reached it. Needs root, to switch uid while
/// keeping the right to make the socket in this user's private folder: for
/// anyone else the test is marked skipped and no server starts.
class ForeignServer {
public:
    static constexpr uid_t uid = 65534;

    ForeignServer(const std::filesystem::path& socket, const std::filesystem::path& folder)
        : received_(folder / "foreign-received"), ready_(folder / "foreign-ready") {
        if (!runsAsRoot("the server runs as another uid (setpriv)")) return;
        process_.emplace(std::vector<std::string>{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                                  "--inh-caps=+dac_override", "--ambient-caps=+dac_override",
                                                  "/usr/bin/python3", "-c", script, socket.string(), received_.string(),
                                                  ready_.string()},
                         std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"}}, folder / "foreign-server.log");
    }

    bool ready() const { return eventually([&] { return std::filesystem::exists(ready_); }); }

    /// The bytes clients sent, as the server counted them; every connection
    /// it accepted adds a line.
    std::string received() const { return FileText::readIfPresent(received_).value_or(""); }

private:
    static constexpr const char* script = R"(import os, socket, sys
path, received, ready = sys.argv[1:4]
if os.path.lexists(path): os.unlink(path)
server = socket.socket(socket.AF_UNIX)
server.bind(path)
os.chmod(path, 0o666)
server.listen(8)
open(ready, 'w').close()
while True:
    connection, _ = server.accept()
    connection.settimeout(2)
    data = b''
    try:
        data = connection.recv(65536)
        connection.sendall(b'{"ok":{}}\n')
    except OSError:
        pass
    with open(received, 'a') as log:
        log.write(str(len(data)) + '\n')
    connection.close()
)";

    std::filesystem::path received_;
    std::filesystem::path ready_;
    std::optional<OwnedProcess> process_;
};

} // namespace orvia::testing
