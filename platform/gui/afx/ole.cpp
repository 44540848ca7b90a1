// OLE data transfer and drag-and-drop classes.
#include "platform/gui/afx/afx_internal.h"
#include "platform/gui/afx/afxole.h"

namespace {
// Set on a thread once AfxOleInit has initialised OLE there.
thread_local bool t_appOleInit = false;
}  // namespace

BOOL AfxOleInit() {
    // S_FALSE, returned when the thread had already initialised OLE, also counts as success. Each
    // successful call needs its own OleUninitialize, and that does not reset the flag.
    if (!SUCCEEDED(OleInitialize(nullptr))) return FALSE;
    t_appOleInit = true;
    return TRUE;
}

BOOL AfxOleInitDone() { return t_appOleInit ? TRUE : FALSE; }

void CWnd::DragAcceptFiles(BOOL bAccept) { ::DragAcceptFiles(m_hWnd, bAccept); }

// ---- COleDataObject ------------------------------------------------------------------------

void COleDataObject::Attach(LPDATAOBJECT data, BOOL autoRelease) {
    // Lets go of the previous object and its enumerator first. No reference is added to the new
    // one: with autoRelease this object takes over the caller's reference, without it the pointer
    // is just borrowed.
    Release();
    m_lpDataObject = data;
    m_bAutoRelease = autoRelease;
}

LPDATAOBJECT COleDataObject::Detach() {
    LPDATAOBJECT d = m_lpDataObject;
    m_lpDataObject = nullptr;
    // The enumerator belongs to the object being given away, so it ends here. Any reference held
    // on the data object passes to the caller.
    if (m_lpEnum) {
        m_lpEnum->Release();
        m_lpEnum = nullptr;
    }
    return d;
}

void COleDataObject::Release() {
    if (m_lpEnum) {
        m_lpEnum->Release();
        m_lpEnum = nullptr;
    }
    if (m_lpDataObject && m_bAutoRelease) m_lpDataObject->Release();
    m_lpDataObject = nullptr;
}

BOOL COleDataObject::AttachClipboard() {
    LPDATAOBJECT d = nullptr;
    if (FAILED(OleGetClipboard(&d))) return FALSE;
    // OleGetClipboard returns a counted reference, so this object has to release it.
    Attach(d, TRUE);
    return TRUE;
}

LPDATAOBJECT COleDataObject::GetIDataObject(BOOL addRef) {
    if (addRef && m_lpDataObject) m_lpDataObject->AddRef();
    return m_lpDataObject;
}

namespace {
FORMATETC Format(CLIPFORMAT cf, LPFORMATETC fmt) {
    // A given FORMATETC replaces the clipboard format altogether. The default asks for the whole
    // content (index -1) in global memory.
    return fmt ? *fmt : FORMATETC{cf, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
}
}  // namespace

BOOL COleDataObject::IsDataAvailable(CLIPFORMAT format, LPFORMATETC fmt) {
    if (!m_lpDataObject) return FALSE;
    FORMATETC f = Format(format, fmt);
    // Compared with S_OK because S_FALSE is a success code too and would pass a SUCCEEDED test.
    return m_lpDataObject->QueryGetData(&f) == S_OK;
}

BOOL COleDataObject::GetData(CLIPFORMAT format, LPSTGMEDIUM medium, LPFORMATETC fmt) {
    if (!m_lpDataObject || !medium) return FALSE;
    FORMATETC f = Format(format, fmt);
    return SUCCEEDED(m_lpDataObject->GetData(&f, medium));
}

HGLOBAL COleDataObject::GetGlobalData(CLIPFORMAT format, LPFORMATETC fmt) {
    STGMEDIUM med{};
    if (!GetData(format, &med, fmt)) return nullptr;
    if (med.tymed != TYMED_HGLOBAL) {
        // Another kind of medium is released here, since the caller sees just a null and could not
        // free it.
        ReleaseStgMedium(&med);
        return nullptr;
    }
    return med.hGlobal;
}

void COleDataObject::BeginEnumFormats() {
    // Starting again drops a half-finished enumeration. If the new one cannot be made,
    // GetNextFormat returns FALSE at once.
    if (m_lpEnum) m_lpEnum->Release();
    m_lpEnum = nullptr;
    if (m_lpDataObject) m_lpDataObject->EnumFormatEtc(DATADIR_GET, &m_lpEnum);
}

BOOL COleDataObject::GetNextFormat(LPFORMATETC fmt) {
    if (!m_lpEnum || !fmt) return FALSE;
    ULONG got = 0;
    return m_lpEnum->Next(1, fmt, &got) == S_OK && got == 1;
}

// ---- COleDropSource ------------------------------------------------------------------------

SCODE COleDropSource::QueryContinueDrag(BOOL bEscapePressed, DWORD dwKeyState) {
    // Cancelling is tested before dropping, so Escape or the cancel button wins even if the drag
    // button is released at the same moment. As long as the drop button is held and neither
    // happens, S_OK continues the drag.
    if (bEscapePressed || (dwKeyState & m_dwButtonCancel)) return DRAGDROP_S_CANCEL;
    if (!(dwKeyState & m_dwButtonDrop)) return DRAGDROP_S_DROP;
    return S_OK;
}
SCODE COleDropSource::GiveFeedback(DROPEFFECT) { return DRAGDROP_S_USEDEFAULTCURSORS; }
BOOL COleDropSource::OnBeginDrag(CWnd*) { return TRUE; }

namespace {
// OLE wants a counted COM object, so this one stands in and passes the calls on. It does not own
// the COleDropSource, which must outlive the drag.
class SourceBridge : public plat::ComObject<IDropSource> {
public:
    explicit SourceBridge(COleDropSource* s) : source_(s) {}
    HRESULT QueryContinueDrag(BOOL esc, DWORD keys) override { return source_->QueryContinueDrag(esc, keys); }
    HRESULT GiveFeedback(DWORD effect) override { return source_->GiveFeedback(effect); }

private:
    COleDropSource* source_;
};
}  // namespace

// ---- COleDataSource ------------------------------------------------------------------------

COleDataSource::COleDataSource() : m_data(plat::gui::CreateDataObject()) {}
COleDataSource::~COleDataSource() {
    if (m_data) m_data->Release();
}

// The TRUE passed to SetData hands the memory block to the data object, so the caller must not
// free it afterwards.
void COleDataSource::CacheGlobalData(CLIPFORMAT format, HGLOBAL data, LPFORMATETC fmt) {
    FORMATETC f = Format(format, fmt);
    STGMEDIUM med{};
    med.tymed = TYMED_HGLOBAL;
    med.hGlobal = data;
    m_data->SetData(&f, &med, TRUE);
}

void COleDataSource::Empty() {
    if (m_data) m_data->Release();
    // A fresh object replaces the old one instead of being cleared, so whoever holds a reference
    // to the old one keeps its data.
    m_data = plat::gui::CreateDataObject();
}

DROPEFFECT COleDataSource::DoDragDrop(DWORD dwEffects, LPCRECT, COleDropSource* pDropSource) {
    COleDropSource fallback;
    COleDropSource* src = pDropSource ? pDropSource : &fallback;
    // The high bit tells that the right button is down, so this is a right-button drag: releasing
    // the right button drops and pressing the left one cancels. The masks are written into the
    // caller's drop source and stay that way.
    if (GetKeyState(VK_RBUTTON) & 0x8000) {
        src->m_dwButtonDrop = MK_RBUTTON;
        src->m_dwButtonCancel = MK_LBUTTON;
    }
    auto* bridge = new SourceBridge(src);
    DWORD effect = DROPEFFECT_NONE;
    HRESULT hr = ::DoDragDrop(m_data, bridge, dwEffects, &effect);
    bridge->Release();
    // The effect counts only if a drop took place. A cancelled or failed drag reports
    // DROPEFFECT_NONE.
    return hr == DRAGDROP_S_DROP ? effect : DROPEFFECT_NONE;
}

void COleDataSource::SetClipboard() { OleSetClipboard(m_data); }

// ---- COleDropTarget ------------------------------------------------------------------------

class COleDropTarget::Target : public plat::ComObject<IDropTarget> {
public:
    explicit Target(COleDropTarget* owner) : owner_(owner) {}
    // OLE may hold references to this object after its owner is gone. With owner_ null, DragEnter,
    // DragOver and Drop answer E_UNEXPECTED and the owner is not touched.
    void Detach() { owner_ = nullptr; }

    HRESULT DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override {
        if (!owner_ || !effect) return E_UNEXPECTED;
        // Borrows the data object for the length of the drag. DragOver is not given one, so it
        // uses this until DragLeave or Drop releases it.
        data_.Attach(data, FALSE);
        // On entry *effect holds what the source allows, on return the target's answer, so the
        // input has to be saved before it is overwritten.
        DWORD allowed = *effect;
        *effect = owner_->OnDragEnter(owner_->m_pWnd, &data_, keys, Client(pt)) & allowed;
        return S_OK;
    }
    HRESULT DragOver(DWORD keys, POINTL pt, DWORD* effect) override {
        if (!owner_ || !effect) return E_UNEXPECTED;
        DWORD allowed = *effect;
        CPoint p = Client(pt);
        // Scrolling is asked first. When the answer has the scroll bit, OnDragOver is skipped, and
        // the mask below lets that bit through although the source does not list it.
        DROPEFFECT e = owner_->OnDragScroll(owner_->m_pWnd, keys, p);
        if (!(e & DROPEFFECT_SCROLL)) e = owner_->OnDragOver(owner_->m_pWnd, &data_, keys, p);
        *effect = e & (allowed | DROPEFFECT_SCROLL);
        return S_OK;
    }
    HRESULT DragLeave() override {
        if (owner_) owner_->OnDragLeave(owner_->m_pWnd);
        data_.Release();
        return S_OK;
    }
    HRESULT Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override {
        if (!owner_ || !effect) return E_UNEXPECTED;
        data_.Attach(data, FALSE);
        CPoint p = Client(pt);
        DWORD allowed = *effect;
        // The effect for the keys held at the drop, as OnDragOver answers it.
        DROPEFFECT chosen = owner_->OnDragOver(owner_->m_pWnd, &data_, keys, p) & allowed;
        // OnDropEx gets the first chance, and -1 means it did not handle the drop. Then OnDrop is
        // called if an effect was chosen, otherwise OnDragLeave. With copy and move allowed (3)
        // and link (4) answered by OnDragOver, chosen is 0, so the drop ends as a leave.
        DROPEFFECT done = owner_->OnDropEx(owner_->m_pWnd, &data_, chosen, allowed, p);
        if (done == static_cast<DROPEFFECT>(-1)) {
            if (chosen != DROPEFFECT_NONE) {
                done = owner_->OnDrop(owner_->m_pWnd, &data_, chosen, p) ? chosen : DROPEFFECT_NONE;
            } else {
                owner_->OnDragLeave(owner_->m_pWnd);
                done = DROPEFFECT_NONE;
            }
        }
        *effect = done;
        data_.Release();
        return S_OK;
    }

private:
    CPoint Client(POINTL pt) const {
        POINT p{pt.x, pt.y};
        if (owner_ && owner_->m_hWnd) ::ScreenToClient(owner_->m_hWnd, &p);
        return CPoint(p.x, p.y);
    }
    COleDropTarget* owner_;
    COleDataObject data_;
};

COleDropTarget::COleDropTarget() = default;
COleDropTarget::~COleDropTarget() { Revoke(); }

BOOL COleDropTarget::Register(CWnd* pWnd) {
    // A target serves one window at a time, so a second Register fails until Revoke has run. The
    // window must already exist.
    if (!pWnd || !SafeHwnd(pWnd) || m_target) return FALSE;
    m_target = new Target(this);
    m_pWnd = pWnd;
    // The handle is stored beside the CWnd so that Revoke can still name the window if the CWnd
    // has lost it by then.
    m_hWnd = SafeHwnd(pWnd);
    if (FAILED(RegisterDragDrop(m_hWnd, m_target))) {
        // Undoes everything on failure, which leaves the object ready for another attempt.
        m_target->Release();
        m_target = nullptr;
        m_pWnd = nullptr;
        m_hWnd = nullptr;
        return FALSE;
    }
    return TRUE;
}

void COleDropTarget::Revoke() {
    if (!m_target) return;
    // The order matters: first OLE stops calling, then the target forgets its owner, and last this
    // side's reference goes. A second call returns at the top, so the destructor may follow an
    // explicit Revoke.
    RevokeDragDrop(m_hWnd);
    m_target->Detach();
    m_target->Release();
    m_target = nullptr;
    m_pWnd = nullptr;
    m_hWnd = nullptr;
}

DROPEFFECT COleDropTarget::OnDragEnter(CWnd*, COleDataObject*, DWORD, CPoint) { return DROPEFFECT_NONE; }
DROPEFFECT COleDropTarget::OnDragOver(CWnd*, COleDataObject*, DWORD, CPoint) { return DROPEFFECT_NONE; }
BOOL COleDropTarget::OnDrop(CWnd*, COleDataObject*, DROPEFFECT, CPoint) { return FALSE; }
DROPEFFECT COleDropTarget::OnDropEx(CWnd*, COleDataObject*, DROPEFFECT, DROPEFFECT, CPoint) {
    // Sends Target::Drop on to OnDrop, so a derived class may override just the simpler method.
    return static_cast<DROPEFFECT>(-1);
}
void COleDropTarget::OnDragLeave(CWnd*) {}
DROPEFFECT COleDropTarget::OnDragScroll(CWnd*, DWORD, CPoint) { return DROPEFFECT_NONE; }
