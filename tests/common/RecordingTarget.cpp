/*
 * Records each reported event and applies it as the window would: it updates the login state,
 * parses a parameter read-back into fill calls, updates labels and status, and collects notices.
 */
#include "RecordingTarget.h"

#include "ReadBackParser.h"

void RecordingTarget::Report(const SessionEvent& event)
{
    events << event;
    loginState = LoginStateAfter(loginState, event);
    if (const auto* read = std::get_if<Ev::ParamsRead>(&event)) {
        // Read-back text is replayed into a ParamFill over params, and its steps are recorded as
        // text.
        ParamFill fill(params);
        ReadBackParser::Fill(read->readBack, fill);
        fillCalls << FillCalls(fill.Steps());
    }
    const SessionTexts::Look look = SessionTexts::LookOf(event);
    // Labels are cleared first, so the look's own labels are written after the clearing and still
    // show.
    if (look.clearLabels)
        for (auto l : {StatusLabel::Signal, StatusLabel::Temperature, StatusLabel::Voltage, StatusLabel::Imei,
                       StatusLabel::Ip, StatusLabel::Version})
            labels[int(l)] = QString();
    for (const auto& [label, text] : look.labels)
        labels[int(label)] = text;
    if (look.status)
        status = *look.status;
    if (look.notice) {
        notices << *look.notice;
        if (onNotice) {
            auto nested = onNotice;
            onNotice = nullptr;  // one nested pass per test step
            nested(*look.notice);
        }
    }
}
