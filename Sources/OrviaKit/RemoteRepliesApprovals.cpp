#include "OrviaKit/RemoteReplies.hpp"
#include "OrviaKit/RemoteRepliesText.hpp"
#include "OrviaKit/SafeElement.hpp"

namespace orvia::RemoteReplies {

namespace {

using Text::button;

// Chat buttons show little; longer option labels are cut with an ellipsis.
constexpr std::size_t kMaxLabelCharacters = 40;

const std::vector<AgentQuestion>& questionsOf(const ApprovalTicket& ticket) {
    static const std::vector<AgentQuestion> none;
    return ticket.questions ? *ticket.questions : none;
}

bool hasText(const std::optional<std::string>& text) {
    return text && !text->empty();
}

std::string optionText(std::size_t number, const AgentQuestion::Option& option) {
    std::string text = std::to_string(number) + ". <b>" + RemoteReply::escape(option.label) + "</b>";
    if (hasText(option.description)) text += "\n     " + RemoteReply::escape(*option.description);
    return text;
}

// What a button holds of a label: all of it, or its start and an ellipsis.
std::string cutLabel(std::string_view label) {
    if (UnicodeText::characterCount(label) <= kMaxLabelCharacters) return std::string(label);
    return UnicodeText::prefix(label, kMaxLabelCharacters - 1) + Sign::ellipsis;
}

// "in Telegram or at the computer": where a request can be answered, its
// channels' names first. Plain text.
std::string places(const std::vector<std::string>& elsewhere) {
    std::string places;
    for (const auto& channel : elsewhere) places += (places.empty() ? "in " : ", in ") + channel;
    return places + (places.empty() ? "at the computer" : " or at the computer");
}

// A button shows the label as the terminal would, cut before it is written out.
std::string buttonLabel(std::string_view label) {
    return UnicodeText::controlsEscaped(cutLabel(label));
}

} // namespace

RemoteReply approval(bool approved, std::string_view tool) {
    const std::string label =
        (approved ? std::string(Sign::check) + " Approved " : std::string(Sign::noEntry) + " Denied ") +
        std::string(tool);
    const std::string shown = UnicodeText::controlsEscaped(label);
    return RemoteReply{RemoteReply::escapeMarkup(shown),
                       {},
                       RemoteReply::Placement::stamp(shown),
                       approved ? "Approved" : "Denied"};
}

RemoteReply approvalGone() {
    return RemoteReply{std::string(Sign::hourglass) + " That request was already answered or timed out.",
                       {},
                       RemoteReply::Placement::stamp(std::string(Sign::hourglass) + " Expired"),
                       "Already answered or expired"};
}

RemoteReply unanswered(Unanswered how) {
    std::string stamp;
    switch (how) {
    case Unanswered::atComputer: stamp = std::string(Sign::laptop) + " Waiting at the computer"; break;
    case Unanswered::timedOut: stamp = std::string(Sign::hourglass) + " Timed out"; break;
    case Unanswered::gone: stamp = std::string(Sign::hourglass) + " Expired"; break;
    }
    return RemoteReply{stamp, {}, RemoteReply::Placement::stamp(stamp)};
}

RemoteReply question(const ApprovalTicket& ticket, int64_t index, const std::set<int64_t>& selected,
                     QuestionExtras extras) {
    const auto& questions = questionsOf(ticket);
    const AgentQuestion* asked = safeElement(questions, index);
    if (!asked) return approvalGone();

    std::string title = std::string(Sign::questionMark) + " " + name(ticket.run.agent, ticket.cwd) + " is asking";
    if (questions.size() >= 2)
        title += Text::separator + std::to_string(index + 1) + " of " + std::to_string(questions.size());
    std::vector<std::string> lines{std::move(title), ""};
    if (hasText(asked->header)) lines.push_back("<b>" + RemoteReply::escape(*asked->header) + "</b>");
    lines.push_back(RemoteReply::escape(asked->question));
    lines.push_back("");
    for (std::size_t i = 0; i < asked->options.size(); ++i) lines.push_back(optionText(i + 1, asked->options[i]));
    lines.push_back("");
    lines.push_back(asked->multiSelect ? "<i>Pick any, then tap Done.</i>" : "<i>Tap an answer.</i>");

    const std::string prefix = "answer " + ticket.id + " " + std::to_string(index);
    std::vector<std::vector<AlertAction>> buttons;
    for (std::size_t i = 0; i < asked->options.size(); ++i) {
        std::string mark;
        if (asked->multiSelect)
            mark = std::string(selected.contains(static_cast<int64_t>(i)) ? Sign::boxChecked : Sign::boxEmpty) + " ";
        else
            mark = std::to_string(i + 1) + ". ";
        buttons.push_back({button(mark + buttonLabel(asked->options[i].label), prefix + " " + std::to_string(i))});
    }
    if (asked->multiSelect) buttons.push_back({button(std::string(Sign::check) + " Done", prefix + " done")});
    std::vector<AlertAction> last;
    if (extras.other) last.push_back(button(std::string(Sign::writing) + " Other", prefix + " other"));
    if (extras.atComputer) last.push_back(button(std::string(Sign::laptop) + " At the computer", prefix + " mac"));
    if (!last.empty()) buttons.push_back(std::move(last));
    return RemoteReply{Text::lines(lines), std::move(buttons), RemoteReply::Placement::replace()};
}

std::vector<RemoteReply> questionLayouts(const ApprovalTicket& ticket, int64_t index,
                                         const std::set<int64_t>& selected) {
    const AgentQuestion* asked = safeElement(questionsOf(ticket), index);
    if (!asked || !optionsTellApart(*asked)) return {};
    // What gives way first when buttons are few: "Other", then "At the computer".
    std::vector<RemoteReply> layouts;
    for (const QuestionExtras extras : {QuestionExtras{true, true}, QuestionExtras{false, true}, QuestionExtras{false, false}})
        layouts.push_back(question(ticket, index, selected, extras));
    return layouts;
}

bool optionsTellApart(const AgentQuestion& question) {
    // Blanks such as U+2800 read as spaces where a label is read as it is,
    // and a character written out can read as another's escape: the
    // buttons differ only when the labels differ both ways.
    std::set<std::string> asItIs, writtenOut;
    for (const auto& option : question.options) {
        const std::string cut = cutLabel(option.label);
        auto form = UnicodeText::lookalikeForm(cut);
        auto shown = UnicodeText::lookalikeForm(UnicodeText::controlsEscaped(cut));
        if (!form || !shown || !asItIs.insert(*form).second || !writtenOut.insert(*shown).second) return false;
    }
    return true;
}

bool questionsTellApart(const ApprovalTicket& ticket) {
    std::set<std::string_view> texts;
    for (const auto& asked : questionsOf(ticket))
        if (!texts.insert(asked.question).second) return false;
    return true;
}

RemoteReply questionElsewhere(const ApprovalTicket& ticket, const std::vector<std::string>& elsewhere,
                              bool noticesOnly) {
    const auto& questions = questionsOf(ticket);
    std::string title = std::string(Sign::questionMark) + " " + name(ticket.run.agent, ticket.cwd) + " is asking";
    if (questions.size() >= 2) title += Text::separator + std::to_string(questions.size()) + " questions";
    std::vector<std::string> lines{std::move(title)};
    for (const auto& asked : questions) {
        lines.push_back("");
        if (hasText(asked.header)) lines.push_back("<b>" + RemoteReply::escape(*asked.header) + "</b>");
        lines.push_back(RemoteReply::escape(asked.question));
    }
    lines.push_back("");
    lines.push_back("<i>" +
                    RemoteReply::escape(noticesOnly ? RemoteReplies::noticesOnly(elsewhere)
                                                    : "Its answers don't all fit here. Answer " + places(elsewhere) + ".") +
                    "</i>");
    return RemoteReply{Text::lines(lines), {}, RemoteReply::Placement::newMessage()};
}

std::string noticesOnly(const std::vector<std::string>& elsewhere) {
    return "Others may have read this ntfy topic, so it carries notices only. Answer " + places(elsewhere) +
           ", or replace the topic to answer here.";
}

RemoteReply notChangedFromNotices() {
    return RemoteReply{std::string(Sign::noEntry) +
                           " Nothing was changed: others may have read this ntfy topic, so it carries notices only. "
                           "Replace the topic to answer here.",
                       {},
                       RemoteReply::Placement::newMessage(),
                       "Notices only"};
}

RemoteReply requestNotHere() {
    return RemoteReply{std::string(Sign::noEntry) + " That request can't be answered here: it was not sent to this channel.",
                       {},
                       RemoteReply::Placement::newMessage(),
                       "Not here"};
}

RemoteReply notItsAnswer(bool question) {
    return RemoteReply{question ? std::string(Sign::questionMark) +
                                      " That question can't be approved or denied: answer it with one of its options."
                                : std::string(Sign::noEntry) + " That request takes no option: approve or deny it.",
                       {},
                       RemoteReply::Placement::newMessage(),
                       "Nothing changed"};
}

RemoteReply questionNotHere() {
    return RemoteReply{std::string(Sign::questionMark) +
                           " That question can't be answered here: its answers don't all fit on this channel.",
                       {},
                       RemoteReply::Placement::newMessage(),
                       "Not here"};
}

RemoteReply askForText(const ApprovalTicket& ticket, int64_t index) {
    std::string html = std::string(Sign::writing) + " <b>Type your answer</b>\n";
    if (const AgentQuestion* asked = safeElement(questionsOf(ticket), index))
        html += RemoteReply::escape(asked->question);
    RemoteReply reply{std::move(html), {}, RemoteReply::Placement::newMessage()};
    reply.forceReply = true;
    return reply;
}

RemoteReply answered(const ApprovalTicket& ticket, const std::map<std::string, std::string>& answers) {
    std::vector<std::string> lines{std::string(Sign::check) + " <b>Sent to " +
                                       RemoteReply::escape(Text::displayName(ticket.run.agent)) + "</b>",
                                   ""};
    for (const auto& asked : questionsOf(ticket)) {
        const auto answer = answers.find(asked.question);
        lines.push_back("<b>" + RemoteReply::escape(asked.header.value_or(asked.question)) + "</b>: " +
                        (answer == answers.end() ? std::string(Sign::enDash) : RemoteReply::escape(answer->second)));
    }
    return RemoteReply{Text::lines(lines), {}, RemoteReply::Placement::replace(), "Sent"};
}

RemoteReply answerAtMac() {
    return RemoteReply{std::string(Sign::laptop) + " Okay, the question is waiting at the computer.",
                       {},
                       RemoteReply::Placement::replace(),
                       "Left for the computer"};
}

} // namespace orvia::RemoteReplies
