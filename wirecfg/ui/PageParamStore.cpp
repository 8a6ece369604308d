/*
 * Maps each parameter key to the page setter or getter that holds it. Fill calls write into the
 * user, center, work or extend page. The six center texts are kept in the host, and a center
 * address or port is stored as the page edit holds it after its setter runs. ReadOut turns a key
 * back into text, taking the center texts from the host and everything else from the pages.
 */
#include "PageParamStore.h"

#include "CCenterPage.h"
#include "CExtendPage.h"
#include "CUserPage.h"
#include "CWorkPage.h"
#include "PageHost.h"

PageParamStore::PageParamStore(CUserPage& user, CCenterPage& center, CWorkPage& work, CExtendPage& extend,
                               IPageHost& host)
    : m_user(user), m_center(center), m_work(work), m_extend(extend), m_host(host)
{
}

void PageParamStore::FillText(ParamKey key, const QString& text)
{
    using K = ParamKey;
    // Keys with no case here are ignored. They reach the pages through FillIndex, FillSwitch,
    // FillHex, FillDns or the work-mode calls.
    switch (key) {
    case K::DUSER: m_user.SetUserPhoneText(text); break;
    case K::DPSWD: m_user.SetUserPasswordText(text); break;
    case K::ITVTIME: m_user.SetPacketIntervalText(text); break;
    case K::MAXPACKET: m_user.SetMaxPacketText(text); break;
    case K::GNOD: m_center.SetApnText(text); break;
    case K::GUSER: m_center.SetGprsUserText(text); break;
    case K::GPSWD: m_center.SetGprsPasswordText(text); break;
    // The primary center is what the page shows after a fill; the other center texts
    // reach the page only when the user chooses that center. The stored text is what the
    // edit holds after the fill: a text the page refuses (the over-length rule empties the
    // edit) is refused for the store too, so the save writes what the page shows.
    case K::PCENTERADDR:
        m_center.SetCenterAddressText(text);
        m_host.SetCenterText(key, m_center.CenterAddressText());
        break;
    case K::PCENTERPORT:
        m_center.SetCenterPortText(text);
        m_host.SetCenterText(key, m_center.CenterPortText());
        break;
    case K::PCENTERPROTOCOL:
    case K::SCENTERADDR:
    case K::SCENTERPORT:
    // These four go to the host store without passing through the page.
    case K::SCENTERPROTOCOL: m_host.SetCenterText(key, text); break;
    case K::REGDATA: m_work.SetRegDataText(text); break;
    case K::HEARTTIME: m_work.SetHeartTimeText(text); break;
    case K::HEARTDATA: m_work.SetHeartDataText(text); break;
    case K::RECNTIME: m_work.SetReconnectIntervalText(text); break;
    case K::RECNTMAX: m_work.SetReconnectMaxText(text); break;
    case K::IDLETIME: m_work.SetIdleTimeText(text); break;
    case K::SHUTDATA: m_work.SetShutDataText(text); break;
    case K::DEVICE: m_extend.SetDeviceIdText(text); break;
    default: break;  // lists, switches, DNS and the work type have their own fills
    }
}

void PageParamStore::FillIndex(ParamKey key, int index)
{
    // Only the four serial lists and the primary protocol take an index. Any other key is ignored.
    switch (key) {
    case ParamKey::BAUDRATE: m_user.SetBaudRateIndex(index); break;
    case ParamKey::CHECKBIT: m_user.SetCheckBitIndex(index); break;
    case ParamKey::DATABIT: m_user.SetDataBitIndex(index); break;
    case ParamKey::BREAKBIT: m_user.SetBreakBitIndex(index); break;
    case ParamKey::PCENTERPROTOCOL:
        // The stored protocol follows the list: a text that names no entry leaves the list
        // without a selection and the store without a protocol.
        m_center.SetProtocolIndex(index);
        // The text stored is the one the list's resulting index maps back to, not the index that
        // was passed in.
        m_host.SetCenterText(ParamKey::PCENTERPROTOCOL,
                             DeviceParams::TextFromIndex(ParamKey::PCENTERPROTOCOL, m_center.ProtocolIndex()));
        break;
    default: break;
    }
}

void PageParamStore::FillSwitch(ParamKey key, bool on)
{
    // Only these five switch keys reach a page. Any other key is ignored.
    switch (key) {
    case ParamKey::DEBUG: m_user.SetDebug(on); break;
    case ParamKey::REGENABLE: m_work.SetRegEnable(on); break;
    case ParamKey::SHUTENABLE: m_work.SetShutEnable(on); break;
    case ParamKey::DEVSHOW: m_extend.SetDevShow(on); break;
    case ParamKey::SMSCOM: m_extend.SetSmsMode(on); break;
    default: break;
    }
}

void PageParamStore::FillHex(ParamKey key, bool hex)
{
    // Three work packets and the extend page's device text carry a HEX state.
    switch (key) {
    case ParamKey::REGDATA: m_work.SetRegHex(hex); break;
    case ParamKey::HEARTDATA: m_work.SetHeartHex(hex); break;
    case ParamKey::SHUTDATA: m_work.SetShutHex(hex); break;
    case ParamKey::DEVICE: m_extend.SetDeviceHex(hex); break;
    default: break;
    }
}

void PageParamStore::FillDns(ParamKey key, const QString& text)
{
    // Only the two DNS keys are handled, and any other key does nothing.
    if (key == ParamKey::PDNSIP)
        m_center.SetPrimaryDns(text);
    else if (key == ParamKey::SDNSIP)
        m_center.SetSecondaryDns(text);
}

// These three operations have no key and forward straight to the page that handles them.
void PageParamStore::ClearTriggers() { m_work.ClearTriggers(); }
void PageParamStore::SetWorkMode(int code) { m_work.SetWorkMode(code); }
void PageParamStore::SetCenterChoice(const QString& choice) { m_center.SetCenterChoice(choice); }

QString PageParamStore::ReadOut(ParamKey key)
{
    using K = ParamKey;
    switch (key) {
    case K::DUSER: return m_user.UserPhone();
    case K::DPSWD: return m_user.UserPassword();
    case K::BAUDRATE: return m_user.BaudRateText();
    case K::CHECKBIT: return m_user.CheckBitText();
    case K::DATABIT: return m_user.DataBitText();
    case K::BREAKBIT: return m_user.BreakBitText();
    case K::DEBUG: return m_user.DebugText();
    case K::ITVTIME: return m_user.PacketInterval();
    case K::MAXPACKET: return m_user.MaxPacket();
    case K::GNOD: return m_center.Apn();
    case K::GUSER: return m_center.GprsUser();
    case K::GPSWD: return m_center.GprsPassword();
    case K::PDNSIP: return m_center.PrimaryDns();
    case K::SDNSIP: return m_center.SecondaryDns();
    case K::PCENTERADDR:
    case K::PCENTERPORT:
    case K::PCENTERPROTOCOL:
    case K::SCENTERADDR:
    case K::SCENTERPORT:
    // The six center keys are read from the host store, so a read-out of either center does not
    // depend on which one the center page is showing.
    case K::SCENTERPROTOCOL: return m_host.CenterText(key);
    case K::WORKTYPE: return m_work.WorkModeText();
    case K::REGENABLE: return m_work.RegEnableText();
    case K::REGDATA: return m_work.RegData();
    case K::HEARTTIME: return m_work.HeartTime();
    case K::HEARTDATA: return m_work.HeartData();
    case K::RECNTIME: return m_work.ReconnectInterval();
    case K::RECNTMAX: return m_work.ReconnectMax();
    case K::IDLETIME: return m_work.IdleTime();
    case K::SHUTENABLE: return m_work.ShutEnableText();
    case K::SHUTDATA: return m_work.ShutData();
    case K::DEVSHOW: return m_extend.DevShowText();
    case K::DEVICE: return m_extend.DeviceId();
    case K::SMSCOM: return m_extend.SmsModeText();
    }
    // Reached for any key the switch above does not return for, which reads out as an empty
    // string.
    return QString();
}
