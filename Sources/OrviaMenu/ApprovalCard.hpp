#pragma once

#include <vector>

#include <QPushButton>
#include <QWidget>

#include "OrviaCore/ApprovalTicket.hpp"

namespace orvia {

class AgentLogo;
class ApprovalSummary;
class PlainLabel;
class StatusModel;
class WrappedText;

/// One permission request (or question) waiting for the user: which agent
/// wants which tool, in which project, the call, and Deny and Allow, which
/// answer it as the phone's buttons would. The tool name, folder and call
/// are written out as the phone writes them. Allow is offered only for a
/// request that carries its whole call, and takes effect only once the whole
/// headline and call have been on screen; a call too long for the card opens
/// on request, by a click or by Space or Return on its link. Deny and Allow
/// take the keyboard focus by Tab, and Space or Return presses the one that
/// has it, as a click would. Updated in place for its ticket id.
class ApprovalCard : public QWidget {
    Q_OBJECT
public:
    ApprovalCard(ApprovalTicket ticket, StatusModel& model, QWidget* parent = nullptr);

    const ApprovalTicket& ticket() const { return ticket_; }
    void setTicket(ApprovalTicket ticket);

    /// Whether Allow takes effect now.
    bool allows() const;
    /// Sends "approve:<id>" when `allows()`; for a question, `answerHere()`.
    void allow();
    /// Sends "deny:<id>"; for a question, `answerHere()`.
    void deny();

    /// The controls that take the keyboard focus, in the order Tab visits
    /// them: the link that opens the call, the opened call, Deny, Allow.
    std::vector<QWidget*> keyChain() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// "answer <id> 0 mac": the question is answered at the computer.
    std::string answerHere() const;
    void display();
    void followView();

    ApprovalTicket ticket_;
    StatusModel& model_;
    AgentLogo* logo_;
    WrappedText* headline_;
    PlainLabel* folder_;
    ApprovalSummary* summary_;
    QPushButton* showWhole_;
    PlainLabel* note_;
    QPushButton* denyButton_;
    QPushButton* allowButton_;
};

} // namespace orvia
