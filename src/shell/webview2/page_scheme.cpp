// The page's files, served from memory for korvo://app/ with the content-security policy, and
// the guard that keeps the window on them.

#include <string>
#include <string_view>
#include <utility>

#include "platform/windows/wide_text.hpp"
#include "shell/bridge_call.hpp"
#include "shell/constants.hpp"
#include "shell/mime_type.hpp"
#include "shell/webview2/backend.hpp"

namespace korvo::shell {
namespace {

// Answers the web view's requests for the app's address from embedded files and decides which
// navigations may go on. For a request, serve turns the address into a path, finds and unpacks the
// file and replies through respond. Navigations pass guard_page or, in frames, guard_frame, and
// page_loaded judges the load that load_page began. The flag loading_page and the id
// page_navigation, both in Backend, tell that load from other navigations. The two install
// functions register the handlers and have to run before the page is loaded.
std::string text_of(LPWSTR text) {
    return text == nullptr ? std::string() : utf8_from_wide(text);
}

// korvo://app/assets/x.js?v#top -> /assets/x.js; the bare origin -> /index.html
std::string page_path(std::string_view uri) {
    // The address must begin with the origin, which serve checks first: substr throws if the start
    // lies past the end.
    auto path = uri.substr(origin.size());
    // Cuts at whichever mark comes first, so /a.js#x?y gives /a.js. With neither mark the search
    // returns npos and the whole path is kept.
    path = path.substr(0, path.find_first_of("?#"));
    return path.empty() || path == "/" ? std::string(index_path) : std::string(path);
}

void respond(Backend& backend, ICoreWebView2WebResourceRequestedEventArgs* args, int status, std::string_view reason,
             std::string_view mime, const std::string& body) {
    // The stream holds its own copy of the bytes.
    ComPtr<IStream> stream;
    stream.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
    // CRLF stands between the headers, with none after the last. The policy goes out with error
    // answers as well, and it must be a single line or it would break the header block.
    const std::string headers = "Content-Type: " + std::string(mime) +
                                "\r\nContent-Security-Policy: " + backend.context->content_policy +
                                "\r\nCache-Control: no-store";
    ComPtr<ICoreWebView2WebResourceResponse> response;
    // If the stream or the response cannot be made, no response is set and the request is left as
    // it came.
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
    // An address outside the app gives an empty path, which skips the search and ends in the same
    // 404 as a missing file.
    const auto path = is_app_address(address) ? page_path(address) : std::string();
    const EmbeddedFile* file = path.empty() ? nullptr : find_file(backend.context->page, path);
    if (file == nullptr) {
        respond(backend, args, 404, "Not Found", "text/plain", "Not found");
        return;
    }
    // The file is unpacked anew for each request. A failure becomes a 500 with the error's message
    // as its body.
    auto body = decompress(*file);
    if (!body) {
        respond(backend, args, 500, "Internal Server Error", "text/plain", body.error().message);
        return;
    }
    // The type is taken from the resolved path, so a request for the bare origin gets the type of
    // the index page.
    respond(backend, args, 200, "OK", mime_type(path), body.value());
}

// A frame may show only the app's own pages.
HRESULT guard_frame(ICoreWebView2NavigationStartingEventArgs* args) {
    CoTaskText uri;
    // An address that cannot be read is refused like a foreign one.
    if (FAILED(args->get_Uri(&uri.text)) || !is_app_address(text_of(uri.text))) {
        args->put_Cancel(TRUE);
    }
    return S_OK;
}

// The window shows only the app's own page, and never reloads it by itself: a reload (F5, the
// menu, a script) would wipe the results. A load the window asked for itself is let through. An
// allowed navigation starts a new document: what was sent to the old one is not delivered to it.
HRESULT guard_page(Backend& backend, ICoreWebView2NavigationStartingEventArgs* args) {
    CoTaskText uri;
    // The navigation kind needs this later interface. Without it the kind stays RELOAD, and only a
    // load begun by load_page gets through.
    const auto kind_args =
        query<ICoreWebView2NavigationStartingEventArgs3>(args, IID_ICoreWebView2NavigationStartingEventArgs3);
    COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_RELOAD;  // unknown counts as a reload
    if (kind_args) {
        kind_args->get_NavigationKind(&kind);
    }
    // F5 arrives as RELOAD with loading_page false and is cancelled. The load after a renderer
    // ended has loading_page true and passes whatever its kind, but its address must still be the
    // app's.
    const bool allowed = SUCCEEDED(args->get_Uri(&uri.text)) && is_app_address(text_of(uri.text)) &&
                         (backend.loading_page || kind != COREWEBVIEW2_NAVIGATION_KIND_RELOAD);
    if (!allowed) {
        args->put_Cancel(TRUE);
        return S_OK;
    }
    // Comes after the check because a cancelled navigation leaves the old document in place, still
    // in need of its channels.
    begin_document(backend.shell.channels);
    UINT64 navigation = 0;
    // The id lets page_loaded recognise the completion that belongs to this load.
    if (backend.loading_page && SUCCEEDED(args->get_NavigationId(&navigation))) {
        backend.page_navigation = navigation;
    }
    return S_OK;
}

// The load of the app's page that the window asked for must succeed: a blank window is no start.
HRESULT page_loaded(Backend& backend, ICoreWebView2NavigationCompletedEventArgs* args) {
    UINT64 navigation = 0;
    // With id 7 remembered, the completion of navigation 6 is ignored. After load_page resets the
    // id, nothing matches until guard_page has stored a new one.
    if (!backend.loading_page || FAILED(args->get_NavigationId(&navigation)) || backend.page_navigation != navigation) {
        return S_OK;
    }
    // From here on reloads are refused again, whether the load succeeded or not.
    backend.loading_page = false;
    BOOL success = FALSE;
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    if (FAILED(args->get_IsSuccess(&success)) || success == FALSE) {
        args->get_WebErrorStatus(&status);
        end_window(backend,
                   "the page could not be loaded (web error status " + std::to_string(static_cast<int>(status)) + ")");
    } else if (std::exchange(backend.restore_list, false)) {
        // The exchange cleared the flag that process_failed set, so one ended renderer leads to
        // one restored list.
        restore_list(backend);
    }
    return S_OK;
}

}  // namespace

bool install_page_scheme(Backend& backend) {
    const std::wstring filter = wide_from_utf8(std::string(origin) + "/*");
    EventRegistrationToken token{};
    // The event is raised only for addresses that match a filter, so the handler alone would
    // receive nothing.
    HRESULT result = backend.view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (SUCCEEDED(result)) {
        // The handler keeps a reference to backend, which must therefore outlive the view.
        result = backend.view->add_WebResourceRequested(
            make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
                IID_ICoreWebView2WebResourceRequestedEventHandler,
                [&backend](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                    serve(backend, args);
                    return S_OK;
                })
                .Get(),
            &token);
    }
    if (FAILED(result)) {
        fail_window(backend, "the page's files could not be served", result);
        return false;
    }
    return true;
}

// Each handler is added only if the one before was accepted, and any refusal ends the window. The
// token is overwritten each time, as no handler is removed singly.
bool install_navigation_guard(Backend& backend) {
    EventRegistrationToken token{};
    HRESULT result = backend.view->add_NavigationStarting(
        make_handler<ICoreWebView2NavigationStartingEventHandler>(
            IID_ICoreWebView2NavigationStartingEventHandler,
            [&backend](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                return guard_page(backend, args);
            })
            .Get(),
        &token);
    if (SUCCEEDED(result)) {
        // Frames have an event of their own. Their guard looks only at the address, so it needs
        // nothing from backend.
        result = backend.view->add_FrameNavigationStarting(
            make_handler<ICoreWebView2NavigationStartingEventHandler>(
                IID_ICoreWebView2NavigationStartingEventHandler,
                [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) { return guard_frame(args); })
                .Get(),
            &token);
    }
    if (SUCCEEDED(result)) {
        result = backend.view->add_NewWindowRequested(
            make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
                IID_ICoreWebView2NewWindowRequestedEventHandler,
                [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                    return args->put_Handled(TRUE);  // and no window opens
                })
                .Get(),
            &token);
    }
    if (SUCCEEDED(result)) {
        result = backend.view->add_NavigationCompleted(
            make_handler<ICoreWebView2NavigationCompletedEventHandler>(
                IID_ICoreWebView2NavigationCompletedEventHandler,
                [&backend](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                    return page_loaded(backend, args);
                })
                .Get(),
            &token);
    }
    if (FAILED(result)) {
        fail_window(backend, "the window's navigation could not be guarded", result);
        return false;
    }
    return true;
}

}  // namespace korvo::shell
