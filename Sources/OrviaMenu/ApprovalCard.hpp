#pragma once

#include <QPushButton>
#include <QWidget>

#include "OrviaCore/ApprovalTicket.hpp"

namespace orvia {

class AgentLogo;
class ApprovalSummary;
class PlainLabel;
class StatusModel;

/// One permission request (or question) waiting for the user: which agent
/// wants which tool, in which project, the call's summary, and Deny and
/// Allow, which answer it as the phone's buttons would. Updated in place for
/// its ticket id.
class ApprovalCard : public QWidget {
    Q_OBJECT
public:
    ApprovalCard(ApprovalTicket ticket, StatusModel& model, QWidget* parent = nullptr);

    const ApprovalTicket& ticket() const { return ticket_; }
    void setTicket(ApprovalTicket ticket);

    /// Sends "approve:<id>".
    void allow();
    /// Sends "deny:<id>".
    void deny();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void display(const ApprovalTicket& ticket);

    ApprovalTicket ticket_;
    StatusModel& model_;
    AgentLogo* logo_;
    PlainLabel* headline_;
    PlainLabel* folder_;
    ApprovalSummary* summary_;
};

} // namespace orvia
