// User commands, and the pause and resume that the guards share with them.

#include <type_traits>

#include "OrviaCore/PolicyEngine.hpp"
#include "OrviaCore/PolicyTexts.hpp"

namespace orvia {

void PolicyEngine::apply(const UserCommand& command, Date now, Effects& fx) {
    std::visit(
        [&](const auto& item) {
            using T = std::decay_t<decltype(item)>;
            if constexpr (std::is_same_v<T, UserCommand::PauseRun>) {
                for (const RunKey& key : targets(item.run)) {
                    const Run& run = runs_.at(key);
                    if (run.status != RunStatus::working && run.status != RunStatus::waiting) continue;
                    if (!pause(key, PauseReason::user, now, fx))
                        fx.emplace_back(Effect::RaiseAlert{
                            PolicyTexts::pauseFailedAlert(key, displayName(key), run.sharedProcess)});
                }
            } else if constexpr (std::is_same_v<T, UserCommand::ResumeRun>) {
                for (const RunKey& key : targets(item.run))
                    if (runs_.at(key).status == RunStatus::paused) resume(key, now, fx);
            } else if constexpr (std::is_same_v<T, UserCommand::ForgetRun>) {
                auto node = runs_.extract(item.run);
                if (!node.empty() && node.mapped().isFrozen())
                    fx.emplace_back(Effect::Thaw{item.run, *node.mapped().pid});
            } else if constexpr (std::is_same_v<T, UserCommand::StayAwake>) {
                stayAwakeUntil_ = item.until;
            } else if constexpr (std::is_same_v<T, UserCommand::Hold>) {
                if (item.until)
                    holds_[item.id] = *item.until;
                else
                    holds_.erase(item.id);
            } else if constexpr (std::is_same_v<T, UserCommand::SetEnabled>) {
                settings_.enabled = item.enabled;
            } else {
                static_assert(std::is_same_v<T, UserCommand::SleepNow>);
                sleepRequestedAt_ = now;
            }
        },
        static_cast<const UserCommand::variant&>(command));
}

std::vector<RunKey> PolicyEngine::targets(const std::optional<RunKey>& key) const {
    if (!key) return sortedKeys();
    if (runs_.contains(*key)) return {*key};
    return {};
}

bool PolicyEngine::pause(const RunKey& key, PauseReason reason, Date now, Effects& fx) {
    Run* run = find(key);
    // Without a process there is nothing to stop.
    if (!run || !run->pid || run->status == RunStatus::paused) return false;
    setStatus(*run, RunStatus::paused, now);
    run->pauseReason = reason;
    run->pauses.push_back(PauseRecord{reason, now, std::nullopt});
    fx.emplace_back(Effect::Freeze{key, *run->pid});
    fx.emplace_back(Effect::AppendJournal{PolicyTexts::pausedEntry(now, *run, reason)});
    return true;
}

void PolicyEngine::resume(const RunKey& key, Date now, Effects& fx) {
    Run* run = find(key);
    if (!run || run->status != RunStatus::paused) return;
    const std::optional<PauseReason> reason = run->pauseReason;
    markResumed(*run, now);
    if (run->pid) fx.emplace_back(Effect::Thaw{key, *run->pid});
    fx.emplace_back(Effect::AppendJournal{PolicyTexts::resumedEntry(now, *run, reason)});
    // Heat and network pauses end by themselves, so the user hears about it.
    if (reason && autoResumes(*reason))
        fx.emplace_back(Effect::RaiseAlert{PolicyTexts::resumedAlert(key, displayName(key), now, *reason)});
}

} // namespace orvia
