// The options of the WebView2 environment: the runtime version this SDK needs at least, and the
// app's own scheme korvo:, registered as secure with the authority "app" so that korvo://app is an
// origin of its own. The SDK's ready-made classes need WRL's RuntimeClass, which mingw-w64 lacks,
// so the two interfaces are implemented here.

#include <string>
#include <vector>

#include "shell/constants.hpp"
#include "shell/webview2/backend.hpp"

namespace korvo::shell {
namespace {

// Holds the settings the WebView2 environment is created with and hands them out through COM
// getters. make_environment_options fills a scheme registration, puts it into an options object
// and returns that object, which run_window passes to create_environment. Texts and lists leave as
// CoTaskMem copies that the caller frees, so no getter exposes a member's own storage. An empty
// text goes out as a null pointer with S_OK, so null alone is not a failure.
HRESULT copy_out(const std::wstring& text, LPWSTR* value) {
    if (value == nullptr) {
        return E_POINTER;
    }
    *value = text.empty() ? nullptr : co_task_copy(text);
    return text.empty() || *value != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Null is stored as an empty text, which copy_out later gives back as null. The text is copied, so
// the caller's buffer need only last for the call.
HRESULT copy_in(LPCWSTR value, std::wstring& text) {
    text = value == nullptr ? L"" : value;
    return S_OK;
}

HRESULT give(BOOL flag, BOOL* value) {
    if (value == nullptr) {
        return E_POINTER;
    }
    *value = flag;
    return S_OK;
}

// The name is fixed at construction, as there is no setter for it. Both flags start as FALSE and
// have to be put before the runtime reads the registration.
class SchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration> {
public:
    SchemeRegistration(std::wstring name, std::vector<std::wstring> origins)
        : ComObject({IID_ICoreWebView2CustomSchemeRegistration}),
          name_(std::move(name)),
          origins_(std::move(origins)) {}

    HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* value) override { return copy_out(name_, value); }
    HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override { return give(secure_, value); }
    HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) override {
        secure_ = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override { return give(authority_, value); }
    HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL value) override {
        authority_ = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
        if (count == nullptr || origins == nullptr) {
            return E_POINTER;
        }
        *count = 0;
        *origins = nullptr;
        // An empty list is a success with count 0 and a null array, so no block of zero bytes is
        // ever asked for.
        if (origins_.empty()) {
            return S_OK;
        }
        // The array and each text in it are separate blocks: the caller frees every text first and
        // then the array.
        auto* list = static_cast<LPWSTR*>(CoTaskMemAlloc(origins_.size() * sizeof(LPWSTR)));
        if (list == nullptr) {
            return E_OUTOFMEMORY;
        }
        for (std::size_t i = 0; i < origins_.size(); ++i) {
            list[i] = co_task_copy(origins_[i]);
            // A failed copy undoes the earlier ones. If entry 2 fails, entries 0 and 1 are freed,
            // then the array, and the caller still sees count 0 and null.
            if (list[i] == nullptr) {
                for (std::size_t j = 0; j < i; ++j) {
                    CoTaskMemFree(list[j]);
                }
                CoTaskMemFree(list);
                return E_OUTOFMEMORY;
            }
        }
        *count = static_cast<UINT32>(origins_.size());
        *origins = list;
        return S_OK;
    }
    // Replaces the whole list rather than adding to it, and copies each text.
    HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override {
        origins_.assign(origins, origins + count);
        return S_OK;
    }

private:
    std::wstring name_;
    std::vector<std::wstring> origins_;
    BOOL secure_ = FALSE;
    BOOL authority_ = FALSE;
};

// The scheme registrations belong to the second interface, so both ids go to ComObject for the
// runtime to reach them.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions4> {
public:
    EnvironmentOptions() : ComObject({IID_ICoreWebView2EnvironmentOptions, IID_ICoreWebView2EnvironmentOptions4}) {}
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return copy_out(arguments_, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
        return copy_in(value, arguments_);
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copy_out(language_, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return copy_in(value, language_); }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return copy_out(target_version_, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        return copy_in(value, target_version_);
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
        return give(single_sign_on_, value);
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL value) override {
        single_sign_on_ = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count,
                                                           ICoreWebView2CustomSchemeRegistration*** list) override {
        if (count == nullptr || list == nullptr) {
            return E_POINTER;
        }
        *count = 0;
        *list = nullptr;
        if (schemes_.empty()) {
            return S_OK;
        }
        auto* copy = static_cast<ICoreWebView2CustomSchemeRegistration**>(
            CoTaskMemAlloc(schemes_.size() * sizeof(ICoreWebView2CustomSchemeRegistration*)));
        if (copy == nullptr) {
            return E_OUTOFMEMORY;
        }
        for (std::size_t i = 0; i < schemes_.size(); ++i) {
            // Get adds no reference, so AddRef gives the caller one of its own for each entry, to
            // be released apart from freeing the array.
            copy[i] = schemes_[i].Get();
            copy[i]->AddRef();
        }
        *count = static_cast<UINT32>(schemes_.size());
        *list = copy;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32 count,
                                                           ICoreWebView2CustomSchemeRegistration** list) override {
        // The previous list is dropped, and each ComPtr holds its registration for as long as
        // these options live.
        schemes_.assign(list, list + count);
        return S_OK;
    }

private:
    std::wstring arguments_;
    std::wstring language_;
    std::wstring target_version_ = KORVO_WEBVIEW2_TARGET_VERSION;
    BOOL single_sign_on_ = FALSE;
    std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> schemes_;
};

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options() {
    // Widening char by char is right only for ASCII, which the scheme and the origin must
    // therefore remain.
    const std::wstring scheme_name(scheme.begin(), scheme.end());
    const std::wstring app_origin(origin.begin(), origin.end());
    ComPtr<ICoreWebView2CustomSchemeRegistration> registration;
    registration.Attach(new SchemeRegistration(scheme_name, {app_origin}));
    registration->put_TreatAsSecure(TRUE);
    registration->put_HasAuthorityComponent(TRUE);
    // Kept as the concrete type because SetCustomSchemeRegistrations is not part of the interface
    // that is returned.
    auto* options = new EnvironmentOptions;
    ICoreWebView2CustomSchemeRegistration* schemes[] = {registration.Get()};
    options->SetCustomSchemeRegistrations(1, schemes);
    ComPtr<ICoreWebView2EnvironmentOptions> made;
    // The class has two interface bases, so the cast picks the one the caller gets.
    made.Attach(static_cast<ICoreWebView2EnvironmentOptions*>(options));
    return made;
}

}  // namespace korvo::shell
