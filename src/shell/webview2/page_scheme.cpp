// The page's files, served from memory for korvo://app/ with the content-security policy, and
// the guard that keeps the window on them.

#include <string>
#include <string_view>

#include "platform/windows/wide_text.hpp"
#include "shell/bridge_call.hpp"
#include "shell/constants.hpp"
#include "shell/mime_type.hpp"
#include "shell/webview2/backend.hpp"

namespace korvo::shell {
namespace {

std::string text_of(LPWSTR text) {
    return text == nullptr ? std::string() : utf8_from_wide(text);
}

// korvo://app/assets/x.js?v#top -> /assets/x.js; the bare origin -> /index.html
std::string page_path(std::string_view uri) {
    auto path = uri.substr(origin.size());
    path = path.substr(0, path.find_first_of("?#"));
    return path.empty() || path == "/" ? std::string(index_path) : std::string(path);
}

void respond(Backend& backend, ICoreWebView2WebResourceRequestedEventArgs* args, int status, std::string_view reason,
             std::string_view mime, const std::string& body) {
    // The stream holds its own copy of the bytes.
    ComPtr<IStream> stream;
    stream.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
    const std::string headers = "Content-Type: " + std::string(mime) +
                                "\r\nContent-Security-Policy: " + backend.context->content_policy +
                                "\r\nCache-Control: no-store";
    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (stream &&
        SUCCEEDED(backend.environment->CreateWebResourceResponse(stream.Get(), status, wide_from_utf8(reason).c_str(),
                                                                 wide_from_utf8(headers).c_str(), &response))) {
        args->put_Response(response.Get());
    }
}

void serve(Backend& backend, ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    CoTaskText uri;
    if (FAILED(args->get_Request(&request)) || FAILED(request->get_Uri(&uri.text))) {
        return;
    }
    const auto address = text_of(uri.text);
    const auto path = is_app_address(address) ? page_path(address) : std::string();
    const EmbeddedFile* file = path.empty() ? nullptr : find_file(backend.context->page, path);
    if (file == nullptr) {
        respond(backend, args, 404, "Not Found", "text/plain", "Not found");
        return;
    }
    auto body = decompress(*file);
    if (!body) {
        respond(backend, args, 500, "Internal Server Error", "text/plain", body.error());
        return;
    }
    respond(backend, args, 200, "OK", mime_type(path), body.value());
}

HRESULT guard(ICoreWebView2NavigationStartingEventArgs* args) {
    CoTaskText uri;
    if (FAILED(args->get_Uri(&uri.text)) || !is_app_address(text_of(uri.text))) {
        args->put_Cancel(TRUE);
    }
    return S_OK;
}

}  // namespace

void install_page_scheme(Backend& backend) {
    const std::wstring filter = wide_from_utf8(std::string(origin) + "/*");
    backend.view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    EventRegistrationToken token{};
    backend.view->add_WebResourceRequested(
        make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
            IID_ICoreWebView2WebResourceRequestedEventHandler,
            [&backend](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                serve(backend, args);
                return S_OK;
            })
            .Get(),
        &token);
}

void install_navigation_guard(Backend& backend) {
    EventRegistrationToken token{};
    const auto navigation = make_handler<ICoreWebView2NavigationStartingEventHandler>(
        IID_ICoreWebView2NavigationStartingEventHandler,
        [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) { return guard(args); });
    backend.view->add_NavigationStarting(navigation.Get(), &token);
    backend.view->add_FrameNavigationStarting(navigation.Get(), &token);
    backend.view->add_NewWindowRequested(make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
                                             IID_ICoreWebView2NewWindowRequestedEventHandler,
                                             [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                                                 return args->put_Handled(TRUE);  // and no window opens
                                             })
                                             .Get(),
                                         &token);
}

}  // namespace korvo::shell
