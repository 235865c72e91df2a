#pragma once
// Small COM helpers for the WebView2 backend: owning pointers (WRL's ComPtr, which mingw-w64
// ships) and event handlers made from a function, in place of WRL's Callback, which it does not.

// Windows' headers define `interface`, a field name in the core, so every file of this backend
// includes the shell's headers before this one (backend.hpp does) and no Windows header itself.
#include <windows.h>
// After windows.h, whose types they use.
#include <objbase.h>
#include <shellapi.h>
#include <shellscalingapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

#include "WebView2.h"

namespace korvo::shell {

template <class Interface>
using ComPtr = Microsoft::WRL::ComPtr<Interface>;

// IUnknown's reference counting and interface lookup for a class implementing the COM interfaces
// First and Rest..., First standing for IUnknown. The identifiers come with the object: mingw-w64's
// __uuidof knows none of WebView2's interfaces.
template <class First, class... Rest>
class ComObject : public First, public Rest... {
public:
    using Identifiers = std::array<IID, 1 + sizeof...(Rest)>;  // of First, Rest..., in that order

    explicit ComObject(const Identifiers& identifiers) : identifiers_(identifiers) {}
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;
    virtual ~ComObject() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = IsEqualIID(asked, IID_IUnknown) ? static_cast<First*>(this) : find<0, First, Rest...>(asked);
        if (*object == nullptr) {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

private:
    template <std::size_t Index, class Interface, class... Others>
    void* find(REFIID asked) {
        if (IsEqualIID(asked, identifiers_[Index])) {
            return static_cast<Interface*>(this);
        }
        if constexpr (sizeof...(Others) > 0) {
            return find<Index + 1, Others...>(asked);
        } else {
            return nullptr;
        }
    }

    const Identifiers identifiers_;
    std::atomic<ULONG> references_{1};
};

// A handler interface of WebView2 (one Invoke method) that calls `invoke`.
template <class Interface, class Method>
class Handler;

template <class Interface, class Owner, class... Args>
class Handler<Interface, HRESULT (STDMETHODCALLTYPE Owner::*)(Args...)> final : public ComObject<Interface> {
public:
    Handler(const IID& iid, std::function<HRESULT(Args...)> invoke)
        : ComObject<Interface>({iid}), invoke_(std::move(invoke)) {}

    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return invoke_(args...); }

private:
    std::function<HRESULT(Args...)> invoke_;
};

// make_handler<ICoreWebView2NavigationStartingEventHandler>(IID_..., [](ICoreWebView2*, Args*) {...})
template <class Interface, class Function>
ComPtr<Interface> make_handler(const IID& iid, Function invoke) {
    ComPtr<Interface> handler;
    handler.Attach(new Handler<Interface, decltype(&Interface::Invoke)>(iid, std::move(invoke)));
    return handler;
}

// The object's interface iid, or an empty pointer when it has none (an older runtime). WRL's As
// needs __uuidof, which mingw-w64 lacks for WebView2's interfaces.
template <class Interface>
ComPtr<Interface> query(IUnknown* object, const IID& iid) {
    ComPtr<Interface> found;
    if (object == nullptr || FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(found.GetAddressOf())))) {
        found.Reset();
    }
    return found;
}

// A copy of the text in memory from CoTaskMemAlloc, as WebView2's getters hand out strings.
LPWSTR co_task_copy(const std::wstring& text);

// Text that WebView2 handed out, freed with CoTaskMemFree.
struct CoTaskText {
    LPWSTR text = nullptr;
    CoTaskText() = default;
    CoTaskText(const CoTaskText&) = delete;
    CoTaskText& operator=(const CoTaskText&) = delete;
    ~CoTaskText() { CoTaskMemFree(text); }
};

// Failure text of an HRESULT, in UTF-8.
std::string hresult_text(HRESULT result);

}  // namespace korvo::shell
