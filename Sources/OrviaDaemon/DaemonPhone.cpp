#include "OrviaDaemon/Daemon.hpp"
#include "OrviaKit/RemoteReplies.hpp"

namespace orvia {

// The phone side of the service: approvals taken to the phone and the phone's
// commands. Until it is built, every ticket stays at the machine and every
// command is answered as one the service does not know.

bool Daemon::takeToPhone(const ApprovalTicket&, Date, const Send&) { return false; }

RemoteReply Daemon::handleRemote(const std::string& text) { return RemoteReplies::unknown(text); }

} // namespace orvia
