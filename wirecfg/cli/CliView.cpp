/*
 * Forwards the session calls to the attached DeviceSession and turns what a window would show
 * (status texts, labels, notices, logouts, IMEI reports) into stored state or counts. It emits
 * Changed after each change so a waiting command can look again. Attach and SetParams must come
 * first: the session and the parameter values are used without a check.
 */
#include "CliView.h"

#include "DeviceSession.h"
#include "ParamFill.h"
#include "ReadBackParser.h"

void CliView::SendCommand(const QByteArray& line) { m_session->SendCommand(line); }

void CliView::SetStatusText(const QString& text)
{
    m_status = text;
    // A text shown again counts again, so a command can tell a new showing from an earlier one.
    ++m_statusCounts[text];
    Q_EMIT StatusTextSet(text);
    Q_EMIT Changed();
}

void CliView::EnterLoggedIn()
{
    m_session->EnterLoggedIn();
    Q_EMIT Changed();
}

void CliView::EnterLoggedOut()
{
    m_session->EnterLoggedOut();
    ++m_logouts;
    Q_EMIT Changed();
}

LoginState CliView::GetLoginState() const { return m_session->GetLoginState(); }

void CliView::SetLoginState(LoginState state)
{
    m_session->SetLoginState(state);
    Q_EMIT Changed();
}

void CliView::SetStatusLabel(StatusLabel label, const QString& text)
{
    m_labels[int(label)] = text;
    Q_EMIT Changed();
}

void CliView::ShowNotice(const QString& text)
{
    m_notices << text;
    Q_EMIT Changed();
}

void CliView::StopCommandTimer() { m_session->StopCommandTimer(); }

void CliView::SetImei(const QString&)
{
    // The IMEI label carries the same text; a count tells that a status reply came.
    ++m_imeiReports;
    Q_EMIT Changed();
}

void CliView::ParamsRead(const ReadBack& readBack)
{
    ParamFill fill(*m_params);
    ReadBackParser::Fill(readBack, fill);
    Q_EMIT Changed();
}
