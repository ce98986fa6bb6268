#include "OrviaCore/PolicyTexts.hpp"
#include "OrviaDaemon/Daemon.hpp"
#include "OrviaDaemon/Log.hpp"

namespace orvia {

void Daemon::handleHook(const std::vector<AgentEvent>& events, const std::optional<ApprovalTicket>& ticket, Send send,
                        OnHangUp onHangUp) {
    Date now = services_.now();
    makeRoomFor(events, now);
    // Decided before any event is fed: the engine's permission alert for
    // this run is then dropped in favour of the phone's message. A run
    // that finds no room is not opened: its agent gets the ordinary answer.
    bool onPhone = ticket && engine_.hasRoomFor(ticket->run) && takeToPhone(*ticket, now, send, onHangUp);

    for (auto event : events) {
        // The "needs you" alert of a question says what it asks.
        if (ticket && ticket->isQuestion() && event.kind == AgentEvent::Kind::permissionRequested)
            event.message = PolicyTexts::questionsWaiting(*ticket);
        std::string line = "event " + event.runKey().description() + " " + std::string(rawValue(event.kind));
        if (event.tool) line += " " + event.tool->name;
        Log::info(line);
        if (event.kind == AgentEvent::Kind::sessionEnded) approvals_.cancel(event.runKey());
        feed(PolicyInput::Agent{event});
    }

    toldToAnswerHere_.reset();

    if (!ticket)
        send(DaemonResponse::Ok{});
    else if (!onPhone)
        send(DaemonResponse::Approval{ApprovalDecision::noDecision});
}

} // namespace orvia
