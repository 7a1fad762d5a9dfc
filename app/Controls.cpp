// Windows side: the controls of the updater's forms (see Controls.h).
#include "Controls.h"

#include "UniversalTypesUnit.h"

#include <commctrl.h>

namespace {

// A label keeps the default left and top anchors, is always created visible and starts with no
// text; its caption comes later through SetText.
TControl::TCreateParams LabelParams(const TLabel::TSettings& settings) {
    return {.ClassName = L"Static",
            .Style = SS_CENTER | SS_NOPREFIX,
            .Bounds = settings.Bounds,
            .Font = settings.Font};
}

// No font is given, so ApplyDpi falls back to the form's font for buttons.
TControl::TCreateParams ButtonParams(const TButton::TSettings& settings) {
    return {.ClassName = L"Button",
            .Style = BS_PUSHBUTTON | WS_TABSTOP,
            .Bounds = settings.Bounds,
            .Anchors = settings.Anchors,
            .Text = settings.Caption,
            .Visible = settings.Visible};
}

TControl::TCreateParams MemoParams(const TMemo::TSettings& settings) {
    // No word wrap: lines run on to the right as they are.
    DWORD style =
        ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_WANTRETURN | ES_NOHIDESEL | WS_TABSTOP;
    if (settings.ScrollBars) {
        style |= WS_HSCROLL | WS_VSCROLL;
    }
    return {.ClassName = L"Edit",
            .Style = style,
            .ExStyle = WS_EX_CLIENTEDGE,
            .Bounds = settings.Bounds,
            .Anchors = settings.Anchors,
            .Visible = settings.Visible};
}

// A marquee bar has no position range. VisibilityChanged starts and stops its movement.
TControl::TCreateParams ProgressBarParams(const TProgressBar::TSettings& settings) {
    return {.ClassName = PROGRESS_CLASSW,
            .Style = PBS_MARQUEE,
            .Bounds = settings.Bounds,
            .Visible = settings.Visible};
}

} // namespace

// ---- TControl ----------------------------------------------------------------------------------

TControl::TControl(TForm& owner, const TCreateParams& params)
    : FOwner(owner), FId(owner.NextId()), FBounds(params.Bounds), FAnchors(params.Anchors),
      FFontSpec(params.Font) {
    // The control is created at zero size. Its real bounds come from owner.AddControl, which calls
    // Place.
    const DWORD style = WS_CHILD | (params.Visible ? WS_VISIBLE : 0) | params.Style;
    const DWORD exStyle = params.ExStyle;
    // The id is passed in the menu slot as the child id. The form still finds controls by their
    // handle.
    HWND hwnd = CreateWindowExW(exStyle, params.ClassName, params.Text.c_str(), style, 0, 0, 0, 0,
                                owner.Handle(), reinterpret_cast<HMENU>(static_cast<UINT_PTR>(FId)),
                                TApplication::Instance().HInstance(), nullptr);
    if (!hwnd) {
        throw Exception(L"Cannot create a control of class " + std::wstring(params.ClassName) +
                        L" (error " + std::to_wstring(GetLastError()) + L")");
    }
    // A throw above leaves the form without this control. The base destructor does not run then,
    // so the RemoveControl call is not missed.
    FHandle.reset(hwnd);
    // This must come last, because AddControl calls ApplyDpi and Place, and both need the handle.
    owner.AddControl(*this);
}

TControl::~TControl() {
    // Unregistering stops the form from placing the control or routing WM_COMMAND and colour
    // messages to it.
    FOwner.RemoveControl(*this);
}

bool TControl::Visible() const {
    // This reads only the control's own style bit, so a control on a hidden form still reports
    // true.
    return (GetWindowLongPtrW(FHandle.get(), GWL_STYLE) & WS_VISIBLE) != 0;
}

void TControl::SetVisible(bool visible) {
    // SW_SHOWNA shows the control without activating it. The hook then lets a derived type react,
    // as the progress bar does.
    ShowWindow(FHandle.get(), visible ? SW_SHOWNA : SW_HIDE);
    VisibilityChanged(visible);
}

bool TControl::Enabled() const {
    return IsWindowEnabled(FHandle.get()) != FALSE;
}

void TControl::SetEnabled(bool enabled) {
    EnableWindow(FHandle.get(), enabled ? TRUE : FALSE);
}

std::wstring TControl::Text() const {
    const int length = GetWindowTextLengthW(FHandle.get());
    // One extra place is made for the terminator. The resize trusts the copied count, which is 0
    // when the call fails.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(FHandle.get(), text.data(), length + 1);
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    return text;
}

void TControl::SetText(const std::wstring& text) {
    SetWindowTextW(FHandle.get(), text.c_str());
}

void TControl::Place(int clientWidth, int clientHeight) {
    const TForm::TFormStyle& design = FOwner.Style();
    // The design bounds are placed at 96 DPI in the design client size, then moved by the anchors
    // to the current client size and scaled for the form's DPI.
    const TBounds at = PlaceInClient(FBounds, FAnchors, design.ClientWidth, design.ClientHeight,
                                     clientWidth, clientHeight, FOwner.Dpi());
    SetWindowPos(FHandle.get(), nullptr, at.Left, at.Top, at.Width, at.Height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void TControl::ApplyDpi() {
    HFONT font = FOwner.Font();
    // A control with a font of its own recreates it for each new DPI. The others share the form's
    // font.
    if (FFontSpec) {
        FFont.Create(*FFontSpec, FOwner.Dpi());
        font = FFont.Handle();
    }
    SendMessageW(FHandle.get(), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

// ---- TLabel ------------------------------------------------------------------------------------

TLabel::TLabel(TForm& owner, const TSettings& settings)
    : TControl(owner, LabelParams(settings)), FColor(settings.Color) {}

// Drawing text transparently over the button-face brush matches the form's class background, which
// is COLOR_BTNFACE.
HBRUSH TLabel::ColorStatic(HDC dc) {
    SetTextColor(dc, FColor);
    SetBkMode(dc, TRANSPARENT);
    return GetSysColorBrush(COLOR_BTNFACE);
}

// ---- TButton -----------------------------------------------------------------------------------

TButton::TButton(TForm& owner, const TSettings& settings)
    : TControl(owner, ButtonParams(settings)) {}

void TButton::SetDefault(bool isDefault) {
    SendMessageW(Handle(), BM_SETSTYLE, isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

void TButton::Command(WORD code) {
    // Every notification other than a click is ignored.
    if (code == BN_CLICKED && OnClick) {
        OnClick();
    }
}

// ---- TMemo -------------------------------------------------------------------------------------

TMemo::TMemo(TForm& owner, const TSettings& settings) : TControl(owner, MemoParams(settings)) {
    // A long transcript is never cut at the control's default limit.
    SendMessageW(Handle(), EM_SETLIMITTEXT, 0, 0);
}

TStrings TMemo::Lines() const {
    TStrings lines;
    // The lines are read fresh from the window each time. Changes to the returned list reach the
    // control only through SetLines.
    lines.SetText(Text());
    return lines;
}

void TMemo::SetLines(const TStrings& lines) {
    SetText(lines.Text());
}

void TMemo::Clear() {
    SetText(L"");
}

// ---- TProgressBar ------------------------------------------------------------------------------

TProgressBar::TProgressBar(TForm& owner, const TSettings& settings)
    : TControl(owner, ProgressBarParams(settings)) {
    // TControl's constructor creates the window visible or hidden but never calls
    // VisibilityChanged. The marquee is therefore started or stopped here.
    VisibilityChanged(settings.Visible);
}

void TProgressBar::VisibilityChanged(bool visible) {
    // Moving only while it can be seen: a hidden bar costs no timer.
    SendMessageW(Handle(), PBM_SETMARQUEE, visible ? TRUE : FALSE, MarqueeStepMs);
}

// ---- TTimer ------------------------------------------------------------------------------------

TTimer::TTimer(TForm& owner, UINT intervalMs)
    : FOwner(owner), FId(owner.NextId()), FInterval(intervalMs) {
    // The timer is only registered here. It does not tick until SetEnabled(true) is called.
    owner.AddTimer(*this);
}

TTimer::~TTimer() {
    // The timer is stopped before it is unregistered. A tick still queued then finds no timer with
    // this id and goes to the default handling.
    SetEnabled(false);
    FOwner.RemoveTimer(*this);
}

void TTimer::SetEnabled(bool enabled) {
    // Enabling a timer that already runs does not restart its interval.
    if (enabled == FEnabled) {
        return;
    }
    FEnabled = enabled;
    if (enabled) {
        // Timer ids come from the same NextId counter as control ids, so they do not clash on the
        // owner window.
        if (!SetTimer(FOwner.Handle(), FId, FInterval, nullptr)) {
            // The flag goes back to false so that a later SetEnabled(true) tries again.
            FEnabled = false;
            throw Exception(L"Cannot start a timer (error " + std::to_wstring(GetLastError()) +
                            L")");
        }
    } else {
        KillTimer(FOwner.Handle(), FId);
    }
}

void TTimer::Fire() {
    // A tick taken from the queue after the timer was switched off is not one.
    if (FEnabled && OnTimer) {
        OnTimer();
    }
}
