// A stand-in for the WebView2 Runtime's loader, WebView2Loader.dll, for running the real window
// under wine, which has no runtime. It implements the interfaces the window uses, from the SDK's
// own WebView2.h (in its C form, so that each object is a table of function pointers whose unused
// entries answer E_NOTIMPL), delivers every completion and event later on the window's thread, as
// the runtime does, writes each call with its thread to a log (JSON lines), and plays the part of
// the page in the scenario named by KORVO_STANDIN_SCENARIO. The tests read the log.
//
// Test code only: never installed or packaged.

#define CINTERFACE
#define COBJMACROS
#include <windows.h>
// After windows.h, whose types they use.
#include <objbase.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "WebView2.h"

namespace {

using nlohmann::json;

// Every scenario ends by then: the stand-in closes the window (the test then fails).
constexpr ULONGLONG scenario_limit_ms = 60'000;
// How long a scenario waits for the window's answer to one step.
constexpr ULONGLONG step_limit_ms = 45'000;
constexpr UINT_PTR poll_timer = 1;
// Sets how soon a met condition is noticed: about 20 ms can pass before the next step is queued.
constexpr UINT poll_interval_ms = 20;
// Taken from the range that Windows leaves to applications. Each message posted with this number
// stands for one entry of state.later.
constexpr UINT run_later_message = WM_APP + 7;
// Compared as a whole string in view_Navigate, so it must equal the address the window navigates
// to, character for character; otherwise the scenario never starts.
constexpr wchar_t app_page[] = L"korvo://app/index.html";
constexpr wchar_t app_window_class[] = L"Korvo37IpScanner";

// A null pointer gives an empty string, so optional text can be logged without a check. The length
// -1 makes the API count the terminating zero as well: for the text abc it returns 4, and the
// string is made 3 long.
std::string utf8(const wchar_t* text) {
    if (text == nullptr) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    // Writes size bytes, the last of which is the zero that lands on the string's own terminator.
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

// The reverse of utf8, with the same pair of calls: one to measure, one to convert. It converts
// the text up to its first zero character.
std::wstring wide(const std::string& text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), size);
    return out;
}

// Copies the text into memory that the receiver frees with CoTaskMemFree, as COM expects of
// strings it hands over. The size is in bytes and counts the terminator: five characters take (5 +
// 1) * 2 = 12 bytes. Null is returned when the allocation fails.
LPWSTR co_text(const std::wstring& text) {
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy != nullptr) {
        memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    }
    return copy;
}

// ---- the log and the scenario's state, all of it touched on the window's thread only

struct State {
    // Held around the file write, so that each JSON line reaches the log whole.
    std::mutex log_mutex;
    HANDLE log = INVALID_HANDLE_VALUE;
    // Set at the top of start; log compares the calling thread with it to fill the ui field.
    DWORD ui_thread = 0;
    std::string scenario;
    HWND messages = nullptr;  // the stand-in's own message-only window
    HWND parent = nullptr;    // the window's, from CreateCoreWebView2Controller
    bool closed = false;      // the controller was closed
    // The name of the handler now running, or null outside of one. run_handler saves and restores
    // it, so with nested events the innermost is reported.
    const char* in_event = nullptr;
    // Work in the order it was queued: run_later adds at the back, and the message window takes
    // one entry from the front for each message.
    std::deque<std::function<void()>> later;
    std::function<bool()> waiting;  // polled until true, then `then` runs
    std::function<void()> then;
    // In milliseconds of GetTickCount64, set anew by each wait_for.
    ULONGLONG wait_deadline = 0;
    ULONGLONG scenario_deadline = 0;
    // Found by pattern in the script the window registers, and put into each call that call_text
    // and scan_call build.
    std::string token;
    std::wstring script;
    // The number of navigations started, frames included. The new count also serves as the
    // navigation's id, so ids begin at 1.
    UINT64 navigations = 0;
    // Kept for the whole run, across documents too. A scenario must give each call an id of its
    // own, because a reused one would count as answered at once.
    std::map<std::uint64_t, json> answers;   // by call id
    std::vector<std::string> deliveries;     // scripts run by ExecuteScript
    // Counted over the whole run and not reset for a new document.
    std::map<std::uint64_t, int> delivered;  // channel messages delivered, by channel number
    void* environment = nullptr;
    void* controller = nullptr;
    void* view = nullptr;
};
State state;

// Writes the entry as one line of JSON. The ui field is added to each line, while after_close and
// in_event appear only when they apply, so a test can look for the key itself. The entry is taken
// by value because these fields are added to it.
void log(json entry) {
    entry["ui"] = GetCurrentThreadId() == state.ui_thread;
    if (state.closed) {
        entry["after_close"] = true;
    }
    if (state.in_event != nullptr) {
        entry["in_event"] = state.in_event;
    }
    // By default dump throws on invalid UTF-8; with this handler it writes a replacement character
    // instead. view_ExecuteScript needs that, as it cuts scripts at 200 bytes and can split a
    // character.
    const std::string line = entry.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    std::lock_guard lock(state.log_mutex);
    if (state.log != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(state.log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
}

void log_call(const char* call, json details = json::object()) {
    details["call"] = call;
    log(std::move(details));
}

bool scenario_is(const char* name) {
    return state.scenario == name;
}

// Queues the work and posts one message for it, so that it runs from the thread's message loop and
// not directly from the caller. Completions therefore reach the window as separate messages, in
// the order they were queued, and nothing arrives unless the thread pumps messages.
void run_later(std::function<void()> work) {
    state.later.push_back(std::move(work));
    PostMessageW(state.messages, run_later_message, 0, 0);
}

// Waits (polling on the window's thread) until done() holds, then runs next; a step that never
// completes ends the scenario.
void wait_for(const char* what, std::function<bool()> done, std::function<void()> next) {
    // There is room for one wait only. A second call before the first is met would replace its
    // condition and its next step, so a scenario waits for one thing at a time.
    state.waiting = std::move(done);
    state.then = std::move(next);
    state.wait_deadline = GetTickCount64() + step_limit_ms;
    log({{"wait", what}});
}

void close_window() {
    log({{"step", "close"}});
    // Until a controller has been asked for, the parent is unknown and the window is looked up by
    // its class instead.
    HWND window = state.parent != nullptr ? state.parent : FindWindowW(app_window_class, nullptr);
    if (window != nullptr) {
        // Posted and not sent, so the window closes from its message loop and not underneath the
        // step or timer that asked for it.
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
}

// ---- COM objects: a table of functions first, as the C form of each interface expects

struct Object {
    // Must stay the first member: a COM interface pointer leads to an object whose first word is
    // the address of its function table. Object has no virtual functions for the same reason, as
    // they would bring a hidden pointer of their own.
    const void* table;
    // Starts at 1, the reference that belongs to whoever called make.
    std::atomic<ULONG> references{1};
    const char* type_name;
    // The interfaces that query_interface answers to. One table serves them all, because each
    // newer version of a WebView2 interface begins with the entries of the version before it.
    std::vector<const IID*> iids;
    // Deletes the object as its real type. make sets it, since Object has no virtual destructor
    // that would do so.
    void (*destroy)(Object*);
};

std::mutex live_mutex;
std::map<std::string, int> live;  // objects handed out and not yet released, by kind

HRESULT STDMETHODCALLTYPE query_interface(Object* self, REFIID asked, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    // IUnknown is accepted for each object, so it need not be listed in iids.
    bool known = IsEqualIID(asked, IID_IUnknown);
    for (const IID* iid : self->iids) {
        known = known || IsEqualIID(asked, *iid);
    }
    if (!known) {
        return E_NOINTERFACE;
    }
    // The caller gets a reference of its own. The pointer handed out is the same whichever
    // interface was asked for.
    ++self->references;
    *out = self;
    return S_OK;
}

ULONG STDMETHODCALLTYPE add_ref(Object* self) {
    return ++self->references;
}

ULONG STDMETHODCALLTYPE release(Object* self) {
    // The count is kept in a local because the object no longer exists after destroy. The type
    // name is read for the same reason before that call.
    const ULONG left = --self->references;
    if (left == 0) {
        {
            std::lock_guard lock(live_mutex);
            --live[self->type_name];
        }
        self->destroy(self);
    }
    return left;
}

// Fills the table entries that no scenario needs. It takes no parameters whatever the entry's
// signature is, which works under the x64 calling convention, where the caller cleans up the
// stack.
HRESULT STDMETHODCALLTYPE not_implemented() {
    return E_NOTIMPL;
}

// Puts a function into a table entry, cast to that entry's type, because the functions here take
// void* where the SDK names an interface. A wrong entry name fails to compile, but a wrong
// parameter list does not: each function has to be matched to WebView2.h by hand.
#define SET(table, name, function) \
    (table).name = reinterpret_cast<decltype((table).name)>(reinterpret_cast<void*>(&(function)))

// Builds a function table in three layers: each entry first answers E_NOTIMPL, then the three
// IUnknown functions are set, then fill sets what the object really offers. A method the window
// newly calls therefore fails with E_NOTIMPL until it is set here.
template <class Table, class Fill>
Table make_table(Fill fill) {
    Table table;
    // Walks the table as an array of pointers, which requires a Table made up of nothing but
    // function pointers.
    auto** slots = reinterpret_cast<void**>(&table);
    for (std::size_t i = 0; i < sizeof(Table) / sizeof(void*); ++i) {
        slots[i] = reinterpret_cast<void*>(&not_implemented);
    }
    // COM fixes these three as the first entries of every interface, in this order.
    slots[0] = reinterpret_cast<void*>(&query_interface);
    slots[1] = reinterpret_cast<void*>(&add_ref);
    slots[2] = reinterpret_cast<void*>(&release);
    fill(table);
    return table;
}

// Creates an object with one reference, owned by the caller, and counts it under its type name
// until the last release. The table must belong to T, since its functions cast the pointer back to
// T, and the iids must be ones that this table can serve.
template <class T>
T* make(const char* type_name, const void* table, std::initializer_list<const IID*> iids) {
    auto* object = new T;
    object->table = table;
    object->type_name = type_name;
    object->iids = iids;
    // The real type is known only here. A lambda without captures converts to the plain function
    // pointer that Object stores.
    object->destroy = [](Object* gone) { delete static_cast<T*>(gone); };
    std::lock_guard lock(live_mutex);
    ++live[type_name];
    return object;
}

// Turns the pointer a table function receives back into its object. The cast goes by way of Object
// because that is the address the window was given; T has to be the type the table was made for,
// as nothing checks it at run time.
template <class T>
T& self_of(void* self) {
    return *static_cast<T*>(static_cast<Object*>(self));
}

// Accepts null, so that a slot which may never have been filled can be passed as it is.
void release_object(void* object) {
    if (object != nullptr) {
        release(static_cast<Object*>(object));
    }
}

// The common body of the text getters: the window gets a copy that it has to free, and a null out
// pointer is answered with E_POINTER.
HRESULT give_text(const std::wstring& text, LPWSTR* out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = co_text(text);
    return S_OK;
}

// The same for plain values, which are copied into the caller's variable and need no freeing.
template <class Value>
HRESULT give(Value value, Value* out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = value;
    return S_OK;
}

// Each event the window registers: its handlers, held until Close.
std::map<std::string, std::vector<IUnknown*>> handlers;

// The event name is both what is logged and the key under which raise finds the handlers, so the
// two spellings must agree. The reference taken here is given back in controller_Close. The token
// is the handler's place in its list, counted from 1: the second handler of an event gets 2.
HRESULT add_handler(const char* event, IUnknown* handler, EventRegistrationToken* token) {
    log_call(event);
    if (handler == nullptr || token == nullptr) {
        return E_POINTER;
    }
    handler->lpVtbl->AddRef(handler);
    handlers[event].push_back(handler);
    token->value = static_cast<std::int64_t>(handlers[event].size());
    return S_OK;
}

// Calls a handler's Invoke(sender, args) with the view as the sender.
template <class Handler, class Sender, class Args>
void invoke_handler(HRESULT(STDMETHODCALLTYPE* invoke)(Handler*, Sender*, Args*), Handler* handler, void* args) {
    // The compiler takes Sender and Args from the type of Invoke itself, so the untyped pointers
    // are cast to what this handler expects. The args must really be the object of that event,
    // which rests on the caller of raise naming a matching pair.
    invoke(handler, static_cast<Sender*>(state.view), static_cast<Args*>(args));
}

// Runs one handler of the window as the runtime does: holding a reference to it while it runs
// (as COM callers do), so that a window that lets go of it inside stays safe; and notes a window
// destroyed from inside, which closes the view under the running handler.
void run_handler(const char* name, IUnknown* handler, const std::function<void()>& invoke) {
    // Looked up before the handler runs, because a window destroyed inside could not be found
    // afterwards. If there is no window yet, nothing is reported.
    HWND window = FindWindowW(app_window_class, nullptr);
    handler->lpVtbl->AddRef(handler);
    // Kept so that a handler run from within another one puts the outer name back when it ends.
    const char* outer = state.in_event;
    state.in_event = name;
    invoke();
    state.in_event = outer;
    // A handle that was valid before and is no longer one means that the handler destroyed the
    // window.
    if (window != nullptr && IsWindow(window) == FALSE) {
        log({{"destroyed_inside", name}});
    }
    handler->lpVtbl->Release(handler);
}

// Runs every handler of the event; each handler interface has Invoke(sender, args).
template <class Handler>
void raise(const char* event, void* args) {
    const auto list = handlers[event];  // a handler may register more
    for (IUnknown* handler : list) {
        // A handler may close the controller, which lets go of the registered handlers. The copied
        // list holds bare pointers without references, so the rest of it must not be touched after
        // that.
        if (state.closed) {
            return;
        }
        auto* typed = reinterpret_cast<Handler*>(handler);
        run_handler(event, handler, [&] { invoke_handler(typed->lpVtbl->Invoke, typed, args); });
    }
}

// ---- the objects

struct Settings : Object {};

// Defines one setter that logs the value as a boolean and reports success. The value is not
// stored; the log is where it can be seen.
#define SETTING(NAME)                                              \
    HRESULT STDMETHODCALLTYPE settings_##NAME(void*, BOOL value) { \
        log_call("Settings." #NAME, {{"value", value != FALSE}});  \
        return S_OK;                                               \
    }
SETTING(put_AreDevToolsEnabled)
SETTING(put_IsStatusBarEnabled)
SETTING(put_AreHostObjectsAllowed)
SETTING(put_IsWebMessageEnabled)
SETTING(put_IsZoomControlEnabled)
SETTING(put_AreBrowserAcceleratorKeysEnabled)
SETTING(put_IsGeneralAutofillEnabled)
SETTING(put_IsPasswordAutosaveEnabled)
SETTING(put_IsPinchZoomEnabled)
SETTING(put_IsSwipeNavigationEnabled)
SETTING(put_AreDefaultContextMenusEnabled)
SETTING(put_AreDefaultScriptDialogsEnabled)
SETTING(put_IsScriptEnabled)
SETTING(put_IsBuiltInErrorPageEnabled)

const ICoreWebView2Settings6Vtbl settings_table = make_table<ICoreWebView2Settings6Vtbl>([](auto& t) {
    // Each setter named by SETTING must also be entered here, or the window's call ends in
    // not_implemented and is not logged.
    SET(t, put_AreDevToolsEnabled, settings_put_AreDevToolsEnabled);
    SET(t, put_IsStatusBarEnabled, settings_put_IsStatusBarEnabled);
    SET(t, put_AreHostObjectsAllowed, settings_put_AreHostObjectsAllowed);
    SET(t, put_IsWebMessageEnabled, settings_put_IsWebMessageEnabled);
    SET(t, put_IsZoomControlEnabled, settings_put_IsZoomControlEnabled);
    SET(t, put_AreBrowserAcceleratorKeysEnabled, settings_put_AreBrowserAcceleratorKeysEnabled);
    SET(t, put_IsGeneralAutofillEnabled, settings_put_IsGeneralAutofillEnabled);
    SET(t, put_IsPasswordAutosaveEnabled, settings_put_IsPasswordAutosaveEnabled);
    SET(t, put_IsPinchZoomEnabled, settings_put_IsPinchZoomEnabled);
    SET(t, put_IsSwipeNavigationEnabled, settings_put_IsSwipeNavigationEnabled);
    SET(t, put_AreDefaultContextMenusEnabled, settings_put_AreDefaultContextMenusEnabled);
    SET(t, put_AreDefaultScriptDialogsEnabled, settings_put_AreDefaultScriptDialogsEnabled);
    SET(t, put_IsScriptEnabled, settings_put_IsScriptEnabled);
    SET(t, put_IsBuiltInErrorPageEnabled, settings_put_IsBuiltInErrorPageEnabled);
});

// A web resource request and its answer.
struct Request : Object {
    std::wstring uri;
};
HRESULT STDMETHODCALLTYPE request_get_Uri(void* self, LPWSTR* uri) {
    return give_text(self_of<Request>(self).uri, uri);
}
const ICoreWebView2WebResourceRequestVtbl request_table =
    make_table<ICoreWebView2WebResourceRequestVtbl>([](auto& t) { SET(t, get_Uri, request_get_Uri); });

struct Response : Object {
    IStream* content = nullptr;
    int status = 0;
    std::wstring reason;
    std::wstring headers;
};
HRESULT STDMETHODCALLTYPE response_get_StatusCode(void* self, int* status) {
    return give(self_of<Response>(self).status, status);
}
const ICoreWebView2WebResourceResponseVtbl response_table =
    make_table<ICoreWebView2WebResourceResponseVtbl>([](auto& t) { SET(t, get_StatusCode, response_get_StatusCode); });

struct ResourceArgs : Object {
    Request* request = nullptr;
    Response* response = nullptr;
};
HRESULT STDMETHODCALLTYPE resource_get_Request(void* self, void** request) {
    auto& args = self_of<ResourceArgs>(self);
    // An object handed out through a pointer carries a reference for the receiver, who has to
    // release it. The other getters of objects in these tables do the same.
    add_ref(args.request);
    *request = args.request;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE resource_put_Response(void* self, Object* response) {
    auto& args = self_of<ResourceArgs>(self);
    log_call("WebResourceRequestedEventArgs.put_Response");
    // The new response gets its reference before the old one loses its own, so setting the same
    // response twice does not destroy it in between.
    if (response != nullptr) {
        add_ref(response);
    }
    release_object(args.response);
    args.response = static_cast<Response*>(response);
    return S_OK;
}
const ICoreWebView2WebResourceRequestedEventArgsVtbl resource_args_table =
    make_table<ICoreWebView2WebResourceRequestedEventArgsVtbl>([](auto& t) {
        SET(t, get_Request, resource_get_Request);
        SET(t, put_Response, resource_put_Response);
    });

struct NavigationArgs : Object {
    std::wstring uri;
    UINT64 id = 0;
    COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
    // Set by the window's handler through put_Cancel and read by navigate once the handlers have
    // run.
    BOOL cancel = FALSE;
};
HRESULT STDMETHODCALLTYPE navigation_get_Uri(void* self, LPWSTR* uri) {
    return give_text(self_of<NavigationArgs>(self).uri, uri);
}
HRESULT STDMETHODCALLTYPE navigation_get_Cancel(void* self, BOOL* cancel) {
    return give(self_of<NavigationArgs>(self).cancel, cancel);
}
HRESULT STDMETHODCALLTYPE navigation_put_Cancel(void* self, BOOL cancel) {
    self_of<NavigationArgs>(self).cancel = cancel;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE navigation_get_NavigationId(void* self, UINT64* id) {
    return give(self_of<NavigationArgs>(self).id, id);
}
HRESULT STDMETHODCALLTYPE navigation_get_NavigationKind(void* self, COREWEBVIEW2_NAVIGATION_KIND* kind) {
    return give(self_of<NavigationArgs>(self).kind, kind);
}
// Shared by the entries that ask whether the user started something or whether it was redirected.
// The answer is no for each navigation and new window here.
HRESULT STDMETHODCALLTYPE navigation_get_flag(void*, BOOL* flag) {
    return give(FALSE, flag);
}
const ICoreWebView2NavigationStartingEventArgs3Vtbl navigation_args_table =
    make_table<ICoreWebView2NavigationStartingEventArgs3Vtbl>([](auto& t) {
        SET(t, get_Uri, navigation_get_Uri);
        SET(t, get_Cancel, navigation_get_Cancel);
        SET(t, put_Cancel, navigation_put_Cancel);
        SET(t, get_NavigationId, navigation_get_NavigationId);
        SET(t, get_NavigationKind, navigation_get_NavigationKind);
        SET(t, get_IsUserInitiated, navigation_get_flag);
        SET(t, get_IsRedirected, navigation_get_flag);
    });

struct CompletedArgs : Object {
    BOOL success = TRUE;
    // complete_navigation overwrites this with the reason for a failed or cancelled load; a
    // successful one keeps the unknown status.
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    UINT64 id = 0;
};
HRESULT STDMETHODCALLTYPE completed_get_IsSuccess(void* self, BOOL* success) {
    return give(self_of<CompletedArgs>(self).success, success);
}
HRESULT STDMETHODCALLTYPE completed_get_WebErrorStatus(void* self, COREWEBVIEW2_WEB_ERROR_STATUS* status) {
    return give(self_of<CompletedArgs>(self).status, status);
}
HRESULT STDMETHODCALLTYPE completed_get_NavigationId(void* self, UINT64* id) {
    return give(self_of<CompletedArgs>(self).id, id);
}
const ICoreWebView2NavigationCompletedEventArgsVtbl completed_args_table =
    make_table<ICoreWebView2NavigationCompletedEventArgsVtbl>([](auto& t) {
        SET(t, get_IsSuccess, completed_get_IsSuccess);
        SET(t, get_WebErrorStatus, completed_get_WebErrorStatus);
        SET(t, get_NavigationId, completed_get_NavigationId);
    });

struct NewWindowArgs : Object {
    std::wstring uri;
    // Read after the event to log whether the window dealt with the request itself.
    BOOL handled = FALSE;
};
HRESULT STDMETHODCALLTYPE new_window_get_Uri(void* self, LPWSTR* uri) {
    return give_text(self_of<NewWindowArgs>(self).uri, uri);
}
HRESULT STDMETHODCALLTYPE new_window_put_Handled(void* self, BOOL handled) {
    self_of<NewWindowArgs>(self).handled = handled;
    return S_OK;
}
const ICoreWebView2NewWindowRequestedEventArgsVtbl new_window_args_table =
    make_table<ICoreWebView2NewWindowRequestedEventArgsVtbl>([](auto& t) {
        SET(t, get_Uri, new_window_get_Uri);
        SET(t, put_Handled, new_window_put_Handled);
        SET(t, get_IsUserInitiated, navigation_get_flag);
    });

struct MessageArgs : Object {
    std::wstring source;
    std::optional<std::wstring> text;  // none: a message that is no string
};
HRESULT STDMETHODCALLTYPE message_get_Source(void* self, LPWSTR* source) {
    return give_text(self_of<MessageArgs>(self).source, source);
}
HRESULT STDMETHODCALLTYPE message_TryGetWebMessageAsString(void* self, LPWSTR* text) {
    const auto& args = self_of<MessageArgs>(self);
    if (!args.text) {
        *text = nullptr;
        return E_INVALIDARG;  // as the runtime answers for a message that is no string
    }
    return give_text(*args.text, text);
}
HRESULT STDMETHODCALLTYPE message_get_WebMessageAsJson(void* self, LPWSTR* text) {
    const auto& args = self_of<MessageArgs>(self);
    // A string comes back in JSON form, with its quotes and escapes: the two letters hi become
    // four characters. A message without text is given as a small object, so this getter succeeds
    // where TryGetWebMessageAsString fails.
    return give_text(args.text ? wide(json(utf8(args.text->c_str())).dump()) : L"{\"not\":\"a string\"}", text);
}
const ICoreWebView2WebMessageReceivedEventArgsVtbl message_args_table =
    make_table<ICoreWebView2WebMessageReceivedEventArgsVtbl>([](auto& t) {
        SET(t, get_Source, message_get_Source);
        SET(t, TryGetWebMessageAsString, message_TryGetWebMessageAsString);
        SET(t, get_WebMessageAsJson, message_get_WebMessageAsJson);
    });

struct FailedArgs : Object {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
};
HRESULT STDMETHODCALLTYPE failed_get_ProcessFailedKind(void* self, COREWEBVIEW2_PROCESS_FAILED_KIND* kind) {
    return give(self_of<FailedArgs>(self).kind, kind);
}
const ICoreWebView2ProcessFailedEventArgsVtbl failed_args_table = make_table<ICoreWebView2ProcessFailedEventArgsVtbl>(
    [](auto& t) { SET(t, get_ProcessFailedKind, failed_get_ProcessFailedKind); });

struct MenuItem : Object {
    std::wstring name;
};
HRESULT STDMETHODCALLTYPE item_get_Name(void* self, LPWSTR* name) {
    return give_text(self_of<MenuItem>(self).name, name);
}
const ICoreWebView2ContextMenuItemVtbl item_table =
    make_table<ICoreWebView2ContextMenuItemVtbl>([](auto& t) { SET(t, get_Name, item_get_Name); });

struct MenuItems : Object {
    // The list owns one reference to each item.
    std::vector<MenuItem*> items;
};
HRESULT STDMETHODCALLTYPE items_get_Count(void* self, UINT32* count) {
    return give(static_cast<UINT32>(self_of<MenuItems>(self).items.size()), count);
}
HRESULT STDMETHODCALLTYPE items_GetValueAtIndex(void* self, UINT32 index, void** item) {
    auto& items = self_of<MenuItems>(self).items;
    // The index is unsigned, so this one comparison covers each value outside the list, and an
    // empty list refuses them all.
    if (index >= items.size()) {
        return E_INVALIDARG;
    }
    add_ref(items[index]);
    *item = items[index];
    return S_OK;
}
HRESULT STDMETHODCALLTYPE items_RemoveValueAtIndex(void* self, UINT32 index) {
    auto& items = self_of<MenuItems>(self).items;
    if (index >= items.size()) {
        return E_INVALIDARG;
    }
    // Gives up the list's reference before the slot goes. The items behind it move down by one:
    // after removing index 1 of back, forward, reload, the item reload is at index 1, so a caller
    // walking upwards must not advance after a removal.
    release(items[index]);
    items.erase(items.begin() + index);
    return S_OK;
}
const ICoreWebView2ContextMenuItemCollectionVtbl items_table =
    make_table<ICoreWebView2ContextMenuItemCollectionVtbl>([](auto& t) {
        SET(t, get_Count, items_get_Count);
        SET(t, GetValueAtIndex, items_GetValueAtIndex);
        SET(t, RemoveValueAtIndex, items_RemoveValueAtIndex);
    });

struct MenuArgs : Object {
    MenuItems* items = nullptr;
    BOOL handled = FALSE;
};
HRESULT STDMETHODCALLTYPE menu_get_MenuItems(void* self, void** items) {
    auto& args = self_of<MenuArgs>(self);
    add_ref(args.items);
    *items = args.items;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE menu_put_Handled(void* self, BOOL handled) {
    self_of<MenuArgs>(self).handled = handled;
    return S_OK;
}
const ICoreWebView2ContextMenuRequestedEventArgsVtbl menu_args_table =
    make_table<ICoreWebView2ContextMenuRequestedEventArgsVtbl>([](auto& t) {
        SET(t, get_MenuItems, menu_get_MenuItems);
        SET(t, put_Handled, menu_put_Handled);
    });

// ---- the scenario's actions, each a later step on the window's thread

struct Served {
    // Stays 0 when the window sets no response.
    int status = 0;
    std::string headers;
    std::string body;
};

// Asks the window for a resource, as the engine does for each URL of the page.
Served request_resource(const std::wstring& uri) {
    auto* request = make<Request>("WebResourceRequest", &request_table, {&IID_ICoreWebView2WebResourceRequest});
    // Set before the event is raised, since the window reads it from inside its handler.
    request->uri = uri;
    auto* args = make<ResourceArgs>("WebResourceRequestedEventArgs", &resource_args_table,
                                    {&IID_ICoreWebView2WebResourceRequestedEventArgs});
    args->request = request;
    // The handlers run inside this call and the response is read straight after it, so the window
    // has to answer before its handler returns.
    raise<ICoreWebView2WebResourceRequestedEventHandler>("WebResourceRequested", args);
    Served served;
    if (args->response != nullptr) {
        served.status = args->response->status;
        served.headers = utf8(args->response->headers.c_str());
        if (IStream* stream = args->response->content) {
            char buffer[65536];
            ULONG read = 0;
            // Collects the body in pieces of up to 64 KiB until a read yields nothing. A body of
            // 70000 bytes comes as 65536 and 4464, and the read after that returns 0. Reading
            // begins at the stream's current position.
            while (SUCCEEDED(IStream_Read(stream, buffer, sizeof buffer, &read)) && read > 0) {
                served.body.append(buffer, read);
            }
        }
    }
    // Only the size of the body is logged, which keeps the lines short for large scripts; the
    // content goes back to the caller.
    log({{"served", utf8(uri.c_str())},
         {"status", served.status},
         {"headers", served.headers},
         {"bytes", served.body.size()}});
    // Deleting the args does not release what they point to, so the reference taken in
    // resource_put_Response is given back by hand, and before the args themselves go.
    release_object(args->response);
    release(args);
    release(request);
    return served;
}

void complete_navigation(UINT64 id, BOOL success, COREWEBVIEW2_WEB_ERROR_STATUS status) {
    auto* args = make<CompletedArgs>("NavigationCompletedEventArgs", &completed_args_table,
                                     {&IID_ICoreWebView2NavigationCompletedEventArgs});
    // The id is the one given out at the start of the navigation, which lets the window match the
    // two events.
    args->id = id;
    args->success = success;
    args->status = status;
    raise<ICoreWebView2NavigationCompletedEventHandler>("NavigationCompleted", args);
    release(args);
}

// A navigation of the top-level document (or of a frame): NavigationStarting, then, unless the
// window cancels it, the document's request and NavigationCompleted. done gets whether the
// document loaded (for a frame: whether it was let through).
void navigate(const std::wstring& uri, COREWEBVIEW2_NAVIGATION_KIND kind, bool frame,
              std::function<void(bool)> done = {}) {
    // Runs later, as a navigation does in the runtime, so Navigate returns before its first event.
    // The lambda holds copies because the caller's strings may be gone by then.
    run_later([uri, kind, frame, done] {
        auto* args = make<NavigationArgs>(
            "NavigationStartingEventArgs", &navigation_args_table,
            {&IID_ICoreWebView2NavigationStartingEventArgs, &IID_ICoreWebView2NavigationStartingEventArgs2,
             &IID_ICoreWebView2NavigationStartingEventArgs3});
        args->uri = uri;
        args->id = ++state.navigations;
        args->kind = kind;
        // Copied out because the args are released before the second half of the navigation runs.
        const UINT64 id = args->id;
        raise<ICoreWebView2NavigationStartingEventHandler>(frame ? "FrameNavigationStarting" : "NavigationStarting",
                                                           args);
        // A window that never touches Cancel lets the navigation through, as the field starts out
        // FALSE.
        const bool went_on = args->cancel == FALSE;
        log({{"navigation", utf8(uri.c_str())}, {"frame", frame}, {"kind", kind}, {"allowed", went_on}});
        release(args);
        // For a frame only the decision matters: no document is requested and no completion
        // follows, even when it was allowed.
        if (frame) {
            if (done) {
                done(went_on);
            }
            return;
        }
        // The document is requested in a message of its own, so the window handles other messages
        // between the start and the end of a load.
        run_later([uri, id, went_on, done] {
            bool loaded = false;
            if (!went_on) {
                // A cancelled navigation still completes, unsuccessfully and with the cancelled
                // status, which the window has to tell apart from a real failure.
                complete_navigation(id, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
            } else {
                const Served page = request_resource(uri);
                // In this scenario the document is still asked for, and only the result is turned
                // into a failure. As loaded is then false, view_Navigate starts no scenario steps.
                const bool fails = scenario_is("fail-navigation");
                loaded = !fails && page.status == 200;
                complete_navigation(
                    id, loaded ? TRUE : FALSE,
                    fails ? COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED : COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
            }
            // A handler of the completion may have closed the controller, and then the scenario
            // must not carry on.
            if (done && !state.closed) {
                done(loaded);
            }
        });
    });
}

// A message the page posts with window.chrome.webview.postMessage.
void post_from_page(const std::wstring& source, std::optional<std::string> text) {
    auto* args = make<MessageArgs>("WebMessageReceivedEventArgs", &message_args_table,
                                   {&IID_ICoreWebView2WebMessageReceivedEventArgs});
    args->source = source;
    // Without text the args stay without one, which stands for a page posting something other than
    // a string.
    if (text) {
        args->text = wide(*text);
    }
    // The event is delivered within this call. An answer may come during it or much later, so
    // callers that need one use wait_answer.
    raise<ICoreWebView2WebMessageReceivedEventHandler>("WebMessageReceived", args);
    release(args);
}

void process_ends(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    auto* args =
        make<FailedArgs>("ProcessFailedEventArgs", &failed_args_table, {&IID_ICoreWebView2ProcessFailedEventArgs});
    args->kind = kind;
    // Logged before the event is raised, so that whatever the window does about it follows this
    // line.
    log({{"step", "process ends"}, {"kind", kind}});
    raise<ICoreWebView2ProcessFailedEventHandler>("ProcessFailed", args);
    release(args);
}

// The menu the engine would show over the given items; logs what the window left of it.
void context_menu(std::initializer_list<const wchar_t*> names) {
    auto* items =
        make<MenuItems>("ContextMenuItemCollection", &items_table, {&IID_ICoreWebView2ContextMenuItemCollection});
    for (const wchar_t* name : names) {
        auto* item = make<MenuItem>("ContextMenuItem", &item_table, {&IID_ICoreWebView2ContextMenuItem});
        item->name = name;
        // The reference from make passes to the list, so the item is not released here.
        items->items.push_back(item);
    }
    auto* args = make<MenuArgs>("ContextMenuRequestedEventArgs", &menu_args_table,
                                {&IID_ICoreWebView2ContextMenuRequestedEventArgs});
    args->items = items;
    // The window edits the list in place during this call; what is left of it is logged
    // afterwards.
    raise<ICoreWebView2ContextMenuRequestedEventHandler>("ContextMenuRequested", args);
    json left = json::array();
    for (const auto* item : items->items) {
        left.push_back(utf8(item->name.c_str()));
    }
    log({{"menu", left}, {"handled", args->handled != FALSE}});
    // Items the window removed were released as they were removed. Those still in the list are
    // released here, and the list is then emptied so that it keeps no pointers to them.
    for (auto* item : items->items) {
        release(item);
    }
    items->items.clear();
    release(items);
    release(args);
}

// ---- the scenarios, once the app's page has loaded

using Steps = std::deque<std::function<void(std::function<void()>)>>;

// Runs the steps one after the other, each later than the one before, then closes the window.
void run_steps(std::shared_ptr<Steps> steps) {
    // With no step left, or once the controller is closed, closing the window is queued. Each
    // scenario whose steps all call next ends here.
    if (steps->empty() || state.closed) {
        run_later(close_window);
        return;
    }
    // The step is moved out of the list before it runs, so the callback finds the following step
    // at the front. The shared pointer in the callback keeps the remaining steps alive while a
    // step waits.
    auto step = std::move(steps->front());
    steps->pop_front();
    // Each step receives a function to call when it is finished, at once or after a wait. If a
    // step never calls it, the run stops there until the window ends or a deadline closes it.
    run_later([steps, step = std::move(step)] { step([steps] { run_steps(steps); }); });
}

// Builds the JSON text of a call as the page would post it, with the token found in the window's
// script and an empty list of channels. Calls that use a channel are built by scan_call.
std::string call_text(std::uint64_t id, const std::string& command, const json& args) {
    return json{{"id", id}, {"token", state.token}, {"cmd", command}, {"args", args}, {"channels", json::array()}}
        .dump();
}

void wait_answer(std::uint64_t id, const std::function<void()>& next) {
    // wait_for only logs the label and does not keep it, so passing the text of a temporary string
    // is enough. The condition copies the id, as it is polled after this function has returned.
    wait_for(("answer " + std::to_string(id)).c_str(), [id] { return state.answers.contains(id); }, next);
}

// Follows the app's own files like a small crawler: it requests the index page, gathers the paths
// named in each body and requests those in turn. The log then holds status, headers and size for
// each one.
std::shared_ptr<Steps> serving_steps() {
    auto steps = std::make_shared<Steps>();
    steps->push_back([](auto next) {
        // Every URL the page refers to, from its markup, script and style sheet, and one it does not.
        const std::regex reference(R"re((?:src|href)="(/[^"]*)"|(/assets/[A-Za-z0-9_.-]+))re");
        std::vector<std::string> paths{"/index.html"};
        // The list grows while it is walked, so it is indexed: an iterator would be invalid after
        // push_back. The loop ends when the served bodies name no new path.
        for (std::size_t next_path = 0; next_path < paths.size(); ++next_path) {
            const Served served = request_resource(L"korvo://app" + wide(paths[next_path]));
            // The matches point into served.body, which therefore has to outlive the inner loop.
            for (std::sregex_iterator it(served.body.begin(), served.body.end(), reference), end; it != end; ++it) {
                // The first group is set for a src or href attribute and leaves out the quotes;
                // the second is set for a bare /assets/ path, as found in scripts and style
                // sheets.
                const std::string path = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
                // Files may refer to each other, so a path already listed is skipped; without this
                // the loop could go on for ever.
                if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
                    paths.push_back(path);
                }
            }
        }
        request_resource(L"korvo://app/assets/missing.js");
        // The bare root is asked for separately, as the crawl starts from the index page by its
        // full name.
        request_resource(L"korvo://app/");
        next();
    });
    return steps;
}

std::shared_ptr<Steps> navigation_steps() {
    auto steps = std::make_shared<Steps>();
    // Builds a step that tries one navigation and goes on whatever comes of it. Nothing here
    // insists on a refusal: the allowed field that navigate logs shows what the window decided.
    const auto refused = [](std::wstring uri, COREWEBVIEW2_NAVIGATION_KIND kind, bool frame) {
        return [uri, kind, frame](std::function<void()> next) { navigate(uri, kind, frame, [next](bool) { next(); }); };
    };
    steps->push_back(refused(L"https://example.com/", COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT, false));
    steps->push_back(refused(L"file:///C:/windows/win.ini", COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT, false));
    // The app's own address, but as a reload: the window can tell it from the first load only by
    // the navigation kind.
    steps->push_back(refused(app_page, COREWEBVIEW2_NAVIGATION_KIND_RELOAD, false));
    // The last argument makes this the navigation of a frame, which raises FrameNavigationStarting
    // instead.
    steps->push_back(refused(L"http://192.0.2.1/", COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT, true));
    steps->push_back([](auto next) {
        auto* args = make<NewWindowArgs>("NewWindowRequestedEventArgs", &new_window_args_table,
                                         {&IID_ICoreWebView2NewWindowRequestedEventArgs});
        args->uri = L"https://example.com/";
        raise<ICoreWebView2NewWindowRequestedEventHandler>("NewWindowRequested", args);
        // Read before the args are released, and after the window's handler had its chance to set
        // it.
        log({{"new_window", "https://example.com/"}, {"handled", args->handled != FALSE}});
        release(args);
        next();
    });
    return steps;
}

std::shared_ptr<Steps> settings_steps() {
    auto steps = std::make_shared<Steps>();
    steps->push_back([](auto next) {
        // Two menus, one with the editing commands and one without. Together they show which items
        // the window takes out, and what it does when a menu offers no editing at all.
        context_menu(
            {L"back", L"forward", L"reload", L"cut", L"copy", L"paste", L"saveAs", L"print", L"inspectElement"});
        context_menu({L"back", L"reload", L"saveAs", L"print"});
        next();
    });
    return steps;
}

// 65536 devices, as a full /16 sweep could list: about 12.8 MB of call text.
json many_devices() {
    json devices = json::array();
    for (int i = 0; i < 65536; ++i) {
        // Six pairs of digits and five colons make 17 characters, plus the terminator.
        char mac[18];
        // The two low bytes of the index go into both addresses, so each device is unique: index
        // 258 is 0x0102 and gives a MAC address ending in 01:02 and an IP address ending in 1.2.
        snprintf(mac, sizeof mac, "02:4B:37:00:%02X:%02X", (i >> 8) & 0xff, i & 0xff);
        const std::string ip = "10.77." + std::to_string((i >> 8) & 0xff) + "." + std::to_string(i & 0xff);
        devices.push_back({{"key", mac},
                           {"mac", mac},
                           {"ips", {ip}},
                           {"interface", "eth0"},
                           {"product", "ORB"},
                           {"firmware", "1.4.2"},
                           {"status", "OK"},
                           {"starting", false},
                           {"byDiscovery", false},
                           {"bySweep", true}});
    }
    return devices;
}

std::shared_ptr<Steps> bridge_steps() {
    auto steps = std::make_shared<Steps>();
    // Makes a step that posts one message from the given source. With an answer id the step waits
    // until the window has answered that call; without one it goes on at once, as there is no call
    // number to wait for.
    const auto send = [](std::wstring source, std::optional<std::string> text, std::optional<std::uint64_t> answer) {
        return [source, text, answer](std::function<void()> next) {
            // Only the size is logged, since the last message of this scenario runs to megabytes.
            log({{"step", "message"}, {"source", utf8(source.c_str())}, {"bytes", text ? text->size() : 0}});
            post_from_page(source, text);
            if (answer) {
                wait_answer(*answer, next);
            } else {
                next();
            }
        };
    };
    // A proper call first, with the right source and token, to compare the following ones with.
    steps->push_back([send](auto next) {
        send(app_page, call_text(1, "plan_range", {{"start", "10.0.0.1"}, {"end", "10.0.0.5"}}), 1)(next);
    });
    steps->push_back([send](auto next) {
        json call = json::parse(call_text(2, "stop_scan", json::object()));
        // The call is otherwise well formed, so the token is the only thing that sets it apart
        // from an accepted one. The step still waits for an answer to id 2.
        call["token"] = "ffffffffffffffffffffffffffffffff";
        send(app_page, call.dump(), 2)(next);
    });
    // Here the token is right and the source is not the app's page.
    steps->push_back(
        [send](auto next) { send(L"https://example.com/", call_text(3, "stop_scan", json::object()), 3)(next); });
    // A message that is not a string, so it holds no call id and no answer can be matched to it.
    steps->push_back([send](auto next) { send(app_page, std::nullopt, std::nullopt)(next); });
    steps->push_back([send](auto next) {
        // A call without an id, which is why this step does not wait either.
        send(app_page, json{{"token", state.token}, {"cmd", "stop_scan"}, {"args", json::object()}}.dump(),
             std::nullopt)(next);
    });
    steps->push_back([send](auto next) {
        // Written out by hand because the arguments name the key text twice, which a json object
        // cannot hold: it would keep only one of them.
        const std::string text = R"({"id":6,"token":")" + state.token +
                                 R"(","cmd":"copy_text","args":{"text":"a","text":"b"},"channels":[]})";
        send(app_page, text, 6)(next);
    });
    steps->push_back([send](auto next) {
        // The large call: the whole list of devices passes through the bridge as a single string.
        send(app_page, call_text(7, "export_csv", {{"devices", many_devices()}, {"fileName", "units.csv"}}), 7)(next);
    });
    return steps;
}

std::shared_ptr<Steps> window_steps() {
    auto steps = std::make_shared<Steps>();
    // Makes a step that logs its name, acts on the window and goes on at once. The name is logged
    // first, so the calls the window makes in reaction follow it in the log.
    const auto act = [](const char* name, std::function<void()> action) {
        return [name, action](std::function<void()> next) {
            log({{"step", name}});
            action();
            next();
        };
    };
    steps->push_back(act("minimise", [] { ShowWindow(state.parent, SW_MINIMIZE); }));
    steps->push_back(act("restore", [] { ShowWindow(state.parent, SW_RESTORE); }));
    steps->push_back(act("resize", [] {
        // Changes only the size; position, stacking order and activation stay as they are.
        SetWindowPos(state.parent, nullptr, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }));
    // Sent directly to the window, so its reaction does not depend on whether the desktop lets it
    // have the focus.
    steps->push_back(act("setfocus", [] { SendMessageW(state.parent, WM_SETFOCUS, 0, 0); }));
    steps->push_back(act("activate", [] { SendMessageW(state.parent, WM_ACTIVATE, WA_ACTIVE, 0); }));
    steps->push_back(act("dpichanged", [] {
        // Windows passes a suggested rectangle along with the new DPI, here 840 by 1140 at 40, 30.
        // The DPI of 144 is 150 per cent of the usual 96. The rectangle may live on the stack
        // because SendMessageW returns only after the window has handled the message.
        RECT suggested{40, 30, 40 + 840, 30 + 1140};
        SendMessageW(state.parent, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    }));
    return steps;
}

// start_scan over the loopback addresses where the test serves its fake unit, on one channel.
std::string scan_call(std::uint64_t id, std::uint64_t channel, const char* end = "127.0.0.40") {
    // The channel number appears twice: as the onEvent argument, which says what the channel is
    // for, and in channels, which lists the channels the call brings along.
    return json{
        {"id", id},
        {"token", state.token},
        {"cmd", "start_scan"},
        {"args", {{"start", "127.0.0.1"}, {"end", end}, {"adapter", nullptr}, {"listen", false}, {"onEvent", channel}}},
        {"channels", {channel}}}
        .dump();
}

// The test's held unit answers once the file `release` appears in this folder, and then writes
// the file `answered` there.
std::string hold_file(const char* name) {
    const char* folder = std::getenv("KORVO_STANDIN_HOLD");
    return folder == nullptr ? std::string() : std::string(folder) + "\\" + name;
}

// Lets the held unit answer and waits until it has.
void release_held_unit(const std::function<void()>& next) {
    log({{"step", "release"}});
    const std::string release = hold_file("release");
    // The file's existence is the whole signal, so it is created empty and its handle is closed
    // straight away.
    CloseHandle(CreateFileA(release.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    // Goes on only when the other file exists, so whatever the unit's answer sets off can no
    // longer be mistaken for something that came before the release.
    wait_for(
        "the held unit answered",
        [] { return GetFileAttributesA(hold_file("answered").c_str()) != INVALID_FILE_ATTRIBUTES; }, next);
}

// A whole scan's messages on channel 1; then a second scan on channel 2 that the document is
// replaced under while the held unit keeps it running; the unit is let go, and the new document
// scans on channel 2 again. Nothing of the old scan may reach the new document.
std::shared_ptr<Steps> channel_steps() {
    auto steps = std::make_shared<Steps>();
    steps->push_back([](auto next) {
        log({{"step", "scan"}});
        // This scan has to be answered while the unit is still held, so its range ends earlier
        // than that of the next one.
        post_from_page(app_page, scan_call(1, 1, "127.0.0.5"));
        wait_answer(1, next);
    });
    steps->push_back([](auto next) {
        log({{"step", "second scan"}});
        post_from_page(app_page, scan_call(2, 2));
        // One message proves that the scan is running and its channel is open. Its answer is not
        // awaited, because the unit holds it up.
        wait_for(
            "a message of the second scan", [] { return state.delivered[2] > 0; }, next);
    });
    steps->push_back([](auto next) {
        log({{"step", "new document"}});
        // Goes through the same start, request and completion as the first load, but
        // view_Navigate's callback is not involved, so the scenario does not start over.
        navigate(app_page, COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT, false, [next](bool) { next(); });
    });
    steps->push_back(release_held_unit);
    steps->push_back([](auto next) {
        log({{"step", "scan in the new document"}});
        // A new call id but the same channel number as the interrupted scan: a message left over
        // from that scan would show up on this channel.
        post_from_page(app_page, scan_call(3, 2));
        wait_answer(3, next);
    });
    return steps;
}

// Whether a script the window ran holds the text.
bool script_ran(std::string_view holding) {
    // Looks through each script run since the start, so a text once seen keeps counting. It suits
    // things that are expected to happen once in a scenario.
    return std::any_of(state.deliveries.begin(), state.deliveries.end(),
                       [holding](const std::string& script) { return script.find(holding) != std::string::npos; });
}

// The renderer ends while a scan runs (the held unit keeps it running) after the fake unit was
// listed: the page loaded again is handed that list.
std::shared_ptr<Steps> renderer_scanning_steps() {
    auto steps = std::make_shared<Steps>();
    steps->push_back([](auto next) {
        log({{"step", "scan"}});
        post_from_page(app_page, scan_call(1, 1, "127.0.0.6"));
        // The renderer must not end before the unit is listed, or there would be no list to hand
        // to the new document.
        wait_for(
            "the fake unit listed", [] { return script_ran(R"("type":"device")"); }, next);
    });
    steps->push_back([](auto next) {
        log({{"step", "renderer exits"}});
        // The unit is still held at this point, so the scan goes on while the page is replaced.
        process_ends(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
        wait_for(
            "the list handed to the new document", [] { return script_ran("window.korvoRestore("); }, next);
    });
    steps->push_back(release_held_unit);
    return steps;
}

// Where the window opened, and then a new place for it to keep.
std::shared_ptr<Steps> placement_steps() {
    auto steps = std::make_shared<Steps>();
    steps->push_back([](auto next) {
        RECT bounds{};
        GetWindowRect(state.parent, &bounds);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(state.parent, MONITOR_DEFAULTTONEAREST), &monitor);
        const RECT& work = monitor.rcWork;
        // Rectangles are logged as left, top, width and height: edges at 150, 120, 870 and 780
        // come out as 150, 120, 720, 660. The work area is logged with them so that a test can
        // tell whether the window lies inside it.
        log({{"step", "opened"},
             {"rect", {bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top}},
             {"work", {work.left, work.top, work.right - work.left, work.bottom - work.top}},
             {"maximised", IsZoomed(state.parent) != FALSE}});
        // Only the scenario with exactly this name moves the window. The others that share these
        // steps just report where it opened, and run_steps then closes it.
        if (scenario_is("placement")) {
            SetWindowPos(state.parent, nullptr, 150, 120, 720, 660, SWP_NOZORDER | SWP_NOACTIVATE);
        }
        next();
    });
    return steps;
}

std::shared_ptr<Steps> renderer_steps() {
    auto steps = std::make_shared<Steps>();
    steps->push_back([](auto next) {
        // Read before the event is raised, so that a navigation the window starts in response is
        // sure to count as a new one.
        const UINT64 before = state.navigations;
        process_ends(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
        wait_for(
            "the page loaded again", [before] { return state.navigations > before; }, next);
    });
    steps->push_back([](auto next) {
        // The load just started completes before the window is closed.
        wait_for(
            "the load completed", [] { return state.later.empty(); }, next);
    });
    return steps;
}

// The runtime says, every few seconds, that a busy renderer does not answer; the page stays.
std::shared_ptr<Steps> unresponsive_steps() {
    constexpr int times = 3;
    auto steps = std::make_shared<Steps>();
    for (int time = 0; time < times; ++time) {
        steps->push_back([](auto next) {
            // The events come one after another, without waiting for the window to react, and each
            // navigation it might start would appear in the log.
            process_ends(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
            next();
        });
    }
    steps->push_back([](auto next) {
        // Whatever the window started meanwhile completes before it is closed.
        wait_for(
            "the window settled", [] { return state.later.empty(); }, next);
    });
    return steps;
}

std::shared_ptr<Steps> browser_steps() {
    auto steps = std::make_shared<Steps>();
    // next is never called: after the browser process has ended it is up to the window to finish.
    // If it does not, the scenario's deadline closes it.
    steps->push_back([](auto) { process_ends(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED); });
    return steps;
}

void page_loaded() {
    log({{"step", "page loaded"}});
    std::shared_ptr<Steps> steps;
    if (scenario_is("serving")) {
        steps = serving_steps();
    } else if (scenario_is("navigation")) {
        steps = navigation_steps();
    } else if (scenario_is("settings")) {
        steps = settings_steps();
    } else if (scenario_is("bridge")) {
        steps = bridge_steps();
    } else if (scenario_is("window")) {
        steps = window_steps();
    } else if (scenario_is("channels")) {
        steps = channel_steps();
    } else if (state.scenario.starts_with("placement") || scenario_is("small-screen")) {
        steps = placement_steps();
    } else if (scenario_is("renderer-exit")) {
        steps = renderer_steps();
    } else if (scenario_is("renderer-exit-scanning")) {
        steps = renderer_scanning_steps();
    } else if (scenario_is("renderer-unresponsive")) {
        steps = unresponsive_steps();
    } else if (scenario_is("browser-exit")) {
        steps = browser_steps();
    } else {
        steps = std::make_shared<Steps>();  // "close": the page loads and the window is closed
    }
    run_steps(steps);
}

// ---- the view, the controller and the environment

struct View : Object {};

HRESULT STDMETHODCALLTYPE view_get_Settings(void*, void** settings) {
    // Each call makes a fresh settings object, and its first reference goes to the window. That
    // loses nothing, because the setters only log.
    log_call("View.get_Settings");
    *settings = make<Settings>("Settings", &settings_table,
                               {&IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3,
                                &IID_ICoreWebView2Settings4, &IID_ICoreWebView2Settings5, &IID_ICoreWebView2Settings6});
    return S_OK;
}

HRESULT STDMETHODCALLTYPE view_Navigate(void*, LPCWSTR uri) {
    log_call("View.Navigate", {{"uri", utf8(uri)}});
    // Fails the call itself, so no navigation is queued and no event follows. In fail-navigation,
    // by contrast, the call succeeds and the load fails later.
    if (scenario_is("fail-navigate")) {
        return E_INVALIDARG;
    }
    // The address is copied into the callback, since the caller's pointer need only hold during
    // this call.
    navigate(uri, COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT, false, [uri = std::wstring(uri)](bool loaded) {
        static bool started = false;  // the scenario starts on the first load of the app's page
        // Pages loaded again after a renderer's end must not start the scenario a second time,
        // which the static flag prevents.
        if (loaded && uri == app_page && !started) {
            started = true;
            run_later(page_loaded);
        }
    });
    return S_OK;
}

HRESULT STDMETHODCALLTYPE view_AddWebResourceRequestedFilter(void*, LPCWSTR filter,
                                                             COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    log_call("View.AddWebResourceRequestedFilter", {{"filter", utf8(filter)}, {"context", context}});
    // The failing result is returned directly, as this call has no completion handler.
    return scenario_is("fail-filter") ? E_FAIL : S_OK;
}

HRESULT STDMETHODCALLTYPE view_AddScriptToExecuteOnDocumentCreated(void*, LPCWSTR script, IUnknown* handler) {
    state.script = script;
    std::smatch token;
    const std::string text = utf8(script);
    // The script is not run; only the token is taken from it, so that the scenarios can build
    // valid calls. From const token = "0a1b" the group takes 0a1b. The pattern depends on the
    // exact spelling in the window's script, and token_found in the log shows whether it matched.
    if (std::regex_search(text, token, std::regex(R"re(const token = "([0-9a-f]+)")re"))) {
        state.token = token[1].str();
    }
    log_call("View.AddScriptToExecuteOnDocumentCreated",
             {{"bytes", text.size()}, {"token_found", !state.token.empty()}});
    // Keeps the handler alive until the completion has run, as the window may let go of its own
    // reference after this call. The other calls that complete later do the same.
    handler->lpVtbl->AddRef(handler);
    run_later([handler] {
        auto* typed = reinterpret_cast<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*>(handler);
        const bool fails = scenario_is("fail-script");
        log({{"complete", "AddScriptToExecuteOnDocumentCreated"}, {"ok", !fails}});
        run_handler("AddScriptToExecuteOnDocumentCreated completion", handler, [&] {
            // A failure is reported through the completion and not through the return value of the
            // call, which is S_OK either way.
            typed->lpVtbl->Invoke(typed, fails ? E_ACCESSDENIED : S_OK, fails ? nullptr : L"script-1");
        });
        handler->lpVtbl->Release(handler);
    });
    return S_OK;
}

HRESULT STDMETHODCALLTYPE view_ExecuteScript(void*, LPCWSTR script, IUnknown* handler) {
    const std::string text = utf8(script);
    // Holds each script in full, as script_ran searches these texts; the log gets the first 200
    // bytes.
    state.deliveries.push_back(text);
    json entry{{"script", text.substr(0, 200)}};
    // window.korvo.__deliver(channel,sequence,message): a channel's message reaching the page.
    static const std::regex delivery(R"re(^window\.korvo\.__deliver\((\d+),(\d+),([\s\S]*)\)$)re");
    // For window.korvo.__deliver(3,1,{"type":"device"}) this logs channel 3, sequence 1 and the
    // parsed message. The pattern must cover the whole script, so anything added around the call
    // is not counted as a delivery. Text that is not valid JSON yields a discarded value instead
    // of an exception.
    if (std::smatch parts; std::regex_match(text, parts, delivery)) {
        const auto channel = std::stoull(parts[1].str());
        ++state.delivered[channel];
        entry["delivery"] = {{"channel", channel},
                             {"sequence", std::stoull(parts[2].str())},
                             {"message", json::parse(parts[3].str(), nullptr, false)}};
    }
    // window.korvo.__answer({"id":N,"ok":...}): the answer to the page's call of that number.
    static const std::regex answer(R"re(^window\.korvo\.__answer\(([\s\S]*)\)$)re");
    // Records the answer under its call id, which is what wait_answer polls for. A script without
    // a numeric, unsigned id is logged like any other and satisfies no wait.
    if (std::smatch parts; std::regex_match(text, parts, answer)) {
        const json given = json::parse(parts[1].str(), nullptr, false);
        if (given.is_object() && given.contains("id") && given["id"].is_number_unsigned()) {
            entry["id"] = given["id"];
            entry["answer"] = given;
            // Long values are shortened in the log only; state.answers below keeps the answer as
            // it was given.
            if (given.contains("value") && given["value"].is_string() &&
                given["value"].get<std::string>().size() > 200) {
                entry["answer"]["value"] = "(long)";
            }
            state.answers[given["id"].get<std::uint64_t>()] = given;
        }
    }
    // window.korvoRestore&&window.korvoRestore([messages]): the list handed to a page loaded again.
    static const std::regex restore(R"re(^window\.korvoRestore&&window\.korvoRestore\(([\s\S]*)\)$)re");
    if (std::smatch parts; std::regex_match(text, parts, restore)) {
        entry["restore"] = json::parse(parts[1].str(), nullptr, false);
    }
    log_call("View.ExecuteScript", entry);
    // The handler is optional here: the window may run a script without asking for its result.
    // When there is one, it gets the JSON text null, as no script really runs.
    if (handler != nullptr) {
        handler->lpVtbl->AddRef(handler);
        run_later([handler] {
            auto* typed = reinterpret_cast<ICoreWebView2ExecuteScriptCompletedHandler*>(handler);
            typed->lpVtbl->Invoke(typed, S_OK, L"null");
            handler->lpVtbl->Release(handler);
        });
    }
    return S_OK;
}

// Defines the registration function of one event. The name becomes the text under which
// add_handler files the handler, so it must be the same text that raise is called with.
#define EVENT(NAME)                                                                                      \
    HRESULT STDMETHODCALLTYPE view_add_##NAME(void*, IUnknown* handler, EventRegistrationToken* token) { \
        return add_handler(#NAME, handler, token);                                                       \
    }
EVENT(NavigationStarting)
EVENT(FrameNavigationStarting)
EVENT(NavigationCompleted)
EVENT(ContentLoading)
EVENT(WebResourceRequested)
EVENT(WebMessageReceived)
EVENT(NewWindowRequested)
EVENT(ProcessFailed)
EVENT(ContextMenuRequested)

const ICoreWebView2_11Vtbl view_table = make_table<ICoreWebView2_11Vtbl>([](auto& t) {
    // Uses the table of the newest interface that the view answers to, so that the same entries
    // serve the older ones listed where the view is made.
    SET(t, get_Settings, view_get_Settings);
    SET(t, Navigate, view_Navigate);
    SET(t, AddWebResourceRequestedFilter, view_AddWebResourceRequestedFilter);
    SET(t, AddScriptToExecuteOnDocumentCreated, view_AddScriptToExecuteOnDocumentCreated);
    SET(t, ExecuteScript, view_ExecuteScript);
    SET(t, add_NavigationStarting, view_add_NavigationStarting);
    SET(t, add_FrameNavigationStarting, view_add_FrameNavigationStarting);
    SET(t, add_NavigationCompleted, view_add_NavigationCompleted);
    SET(t, add_ContentLoading, view_add_ContentLoading);
    SET(t, add_WebResourceRequested, view_add_WebResourceRequested);
    SET(t, add_WebMessageReceived, view_add_WebMessageReceived);
    SET(t, add_NewWindowRequested, view_add_NewWindowRequested);
    SET(t, add_ProcessFailed, view_add_ProcessFailed);
    SET(t, add_ContextMenuRequested, view_add_ContextMenuRequested);
});

struct Controller : Object {};

// Compares the view's bounds with the parent's client area, which starts at 0, 0. It is worked out
// at the moment of the call, because the window's size may have changed by the time a test reads
// the log.
bool bounds_fill_client(const RECT& bounds) {
    RECT client{};
    GetClientRect(state.parent, &client);
    return EqualRect(&client, &bounds) != FALSE;
}

HRESULT STDMETHODCALLTYPE controller_put_Bounds(void*, RECT bounds) {
    log_call("Controller.put_Bounds", {{"bounds", {bounds.left, bounds.top, bounds.right, bounds.bottom}},
                                       {"fills_client", bounds_fill_client(bounds)}});
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_put_IsVisible(void*, BOOL visible) {
    log_call("Controller.put_IsVisible", {{"value", visible != FALSE}});
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_MoveFocus(void*, COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
    log_call("Controller.MoveFocus", {{"reason", reason}});
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_NotifyParentWindowPositionChanged(void*) {
    log_call("Controller.NotifyParentWindowPositionChanged");
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_get_CoreWebView2(void*, void** view) {
    log_call("Controller.get_CoreWebView2");
    add_ref(static_cast<Object*>(state.view));
    *view = state.view;
    return S_OK;
}

// No event runs after Close: the handlers are let go and nothing waiting is delivered.
HRESULT STDMETHODCALLTYPE controller_Close(void*) {
    // Logged before closed is set, so this line does not carry after_close itself. It also records
    // whether the parent window still existed, which shows in what order the window takes things
    // down.
    log_call("Controller.Close", {{"parent_alive", state.parent != nullptr && IsWindow(state.parent) != FALSE}});
    // Set first, because it stops raise, run_steps and navigate from going on if Close is called
    // from inside one of their handlers.
    state.closed = true;
    for (auto& [event, list] : handlers) {
        for (IUnknown* handler : list) {
            // A handler that is running right now stays alive through the reference run_handler
            // holds.
            handler->lpVtbl->Release(handler);
        }
    }
    handlers.clear();
    // Messages already posted for this work still arrive; stand_in_procedure finds the queue empty
    // and does nothing.
    state.later.clear();
    state.waiting = nullptr;
    state.then = nullptr;
    release_object(state.view);
    state.view = nullptr;
    return S_OK;
}

const ICoreWebView2ControllerVtbl controller_table = make_table<ICoreWebView2ControllerVtbl>([](auto& t) {
    SET(t, put_Bounds, controller_put_Bounds);
    SET(t, put_IsVisible, controller_put_IsVisible);
    SET(t, MoveFocus, controller_MoveFocus);
    SET(t, NotifyParentWindowPositionChanged, controller_NotifyParentWindowPositionChanged);
    SET(t, get_CoreWebView2, controller_get_CoreWebView2);
    SET(t, Close, controller_Close);
});

struct Environment : Object {};

HRESULT STDMETHODCALLTYPE environment_CreateCoreWebView2Controller(void* self, HWND parent, IUnknown* handler) {
    log_call("Environment.CreateCoreWebView2Controller", {{"parent_alive", IsWindow(parent) != FALSE}});
    // Remembered from here on as the window that the scenarios act on and close.
    state.parent = parent;
    if (scenario_is("close-starting")) {
        // The user closes the window while the runtime is still making the view: the completion
        // then comes to a window that is gone.
        log({{"step", "close while starting"}});
        // Posted before the completion is queued below, so the request to close is ahead of it.
        PostMessageW(parent, WM_CLOSE, 0, 0);
    }
    handler->lpVtbl->AddRef(handler);
    // The environment must outlive the call as well: the window may release it before the
    // completion runs, and both references are given back at the end of the lambda.
    add_ref(static_cast<Object*>(self));
    run_later([self, handler] {
        auto* typed = reinterpret_cast<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*>(handler);
        const bool fails = scenario_is("fail-controller");
        log({{"complete", "CreateCoreWebView2Controller"}, {"ok", !fails}});
        // The completion then carries an error and no controller, and since no view exists, none
        // of the events can follow.
        if (fails) {
            run_handler("CreateCoreWebView2Controller completion", handler,
                        [&] { typed->lpVtbl->Invoke(typed, HRESULT_FROM_WIN32(ERROR_INVALID_STATE), nullptr); });
        } else {
            auto* controller = make<Controller>("Controller", &controller_table, {&IID_ICoreWebView2Controller});
            state.controller = controller;
            // The view is made together with the controller, before the completion runs, because
            // the window may ask for it from inside that handler.
            state.view =
                make<View>("View", &view_table,
                           {&IID_ICoreWebView2, &IID_ICoreWebView2_2, &IID_ICoreWebView2_3, &IID_ICoreWebView2_4,
                            &IID_ICoreWebView2_5, &IID_ICoreWebView2_6, &IID_ICoreWebView2_7, &IID_ICoreWebView2_8,
                            &IID_ICoreWebView2_9, &IID_ICoreWebView2_10, &IID_ICoreWebView2_11});
            run_handler("CreateCoreWebView2Controller completion", handler, [&] {
                typed->lpVtbl->Invoke(typed, S_OK, reinterpret_cast<ICoreWebView2Controller*>(controller));
            });
            release(controller);  // the window holds its own reference
        }
        handler->lpVtbl->Release(handler);
        release(static_cast<Object*>(self));
    });
    return S_OK;
}

HRESULT STDMETHODCALLTYPE environment_CreateWebResourceResponse(void*, IStream* content, int status, LPCWSTR reason,
                                                                LPCWSTR headers, void** out) {
    auto* response = make<Response>("WebResourceResponse", &response_table, {&IID_ICoreWebView2WebResourceResponse});
    if (content != nullptr) {
        IStream_AddRef(content);
    }
    response->content = content;
    response->status = status;
    // Missing text becomes empty text, since a wide string cannot be built from a null pointer.
    response->reason = reason != nullptr ? reason : L"";
    response->headers = headers != nullptr ? headers : L"";
    *out = response;
    // Logged when the response is made. Whether it was also used shows in the put_Response line of
    // the same request.
    log_call("Environment.CreateWebResourceResponse", {{"status", status}});
    return S_OK;
}

const ICoreWebView2EnvironmentVtbl environment_table = make_table<ICoreWebView2EnvironmentVtbl>([](auto& t) {
    SET(t, CreateCoreWebView2Controller, environment_CreateCoreWebView2Controller);
    SET(t, CreateWebResourceResponse, environment_CreateWebResourceResponse);
});

// The options the window asked for: the app's scheme and the runtime version.
json read_options(ICoreWebView2EnvironmentOptions* options) {
    json read = json::object();
    // Without options the log entry has neither a version nor schemes.
    if (options == nullptr) {
        return read;
    }
    LPWSTR version = nullptr;
    if (SUCCEEDED(options->lpVtbl->get_TargetCompatibleBrowserVersion(options, &version))) {
        read["target_version"] = utf8(version);
        CoTaskMemFree(version);
    }
    ICoreWebView2EnvironmentOptions4* schemes_options = nullptr;
    // Custom schemes came with a later version of the options interface. If the window's object
    // does not offer it, the schemes key is missing from the log, whereas an empty list means that
    // none were registered.
    if (FAILED(options->lpVtbl->QueryInterface(options, IID_ICoreWebView2EnvironmentOptions4,
                                               reinterpret_cast<void**>(&schemes_options)))) {
        return read;
    }
    UINT32 count = 0;
    ICoreWebView2CustomSchemeRegistration** schemes = nullptr;
    read["schemes"] = json::array();
    if (SUCCEEDED(schemes_options->lpVtbl->GetCustomSchemeRegistrations(schemes_options, &count, &schemes))) {
        for (UINT32 i = 0; i < count; ++i) {
            ICoreWebView2CustomSchemeRegistration* scheme = schemes[i];
            LPWSTR name = nullptr;
            BOOL secure = FALSE;
            BOOL authority = FALSE;
            UINT32 origin_count = 0;
            LPWSTR* origins = nullptr;
            scheme->lpVtbl->get_SchemeName(scheme, &name);
            scheme->lpVtbl->get_TreatAsSecure(scheme, &secure);
            scheme->lpVtbl->get_HasAuthorityComponent(scheme, &authority);
            json allowed = json::array();
            // The callee allocates the array and each string in it, so both are freed here, the
            // strings before the array that holds their pointers.
            if (SUCCEEDED(scheme->lpVtbl->GetAllowedOrigins(scheme, &origin_count, &origins))) {
                for (UINT32 j = 0; j < origin_count; ++j) {
                    allowed.push_back(utf8(origins[j]));
                    CoTaskMemFree(origins[j]);
                }
                CoTaskMemFree(origins);
            }
            read["schemes"].push_back({{"name", utf8(name)},
                                       {"secure", secure != FALSE},
                                       {"authority", authority != FALSE},
                                       {"origins", allowed}});
            CoTaskMemFree(name);
            // Each registration came with a reference. It is released before the array that holds
            // the pointers is freed after the loop.
            scheme->lpVtbl->Release(scheme);
        }
        CoTaskMemFree(schemes);
    }
    schemes_options->lpVtbl->Release(schemes_options);
    return read;
}

LRESULT CALLBACK stand_in_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == run_later_message) {
        if (!state.later.empty()) {
            // Taken out of the queue before it runs, because the work may queue more or close the
            // controller, which clears the queue.
            auto work = std::move(state.later.front());
            state.later.pop_front();
            work();
        }
        return 0;
    }
    if (message == WM_TIMER && wparam == poll_timer) {
        const ULONGLONG now = GetTickCount64();
        // The condition is dropped as soon as it holds, so that it is not polled again, and the
        // next step is queued rather than run from the timer. It may then set up a wait of its
        // own, as the slots are free.
        if (state.waiting && state.waiting()) {
            state.waiting = nullptr;
            auto then = std::move(state.then);
            state.then = nullptr;
            run_later(std::move(then));
        } else if (state.waiting && now > state.wait_deadline) {
            // The step that should have followed is not run; closing the window ends the scenario,
            // and this line in the log gives the reason.
            log({{"timeout", "a step was not answered in time"}});
            state.waiting = nullptr;
            close_window();
        }
        if (now > state.scenario_deadline) {
            log({{"timeout", "the scenario did not end in time"}});
            // Moved on by 45 seconds, so that a window that does not close is asked again after
            // that time and not on each tick of the timer.
            state.scenario_deadline = now + step_limit_ms;
            close_window();
        }
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void start(ICoreWebView2EnvironmentOptions* options) {
    // Comes first, as each log line compares its thread with this one. The calling thread is taken
    // to be the window's, and the message window created below belongs to it too.
    state.ui_thread = GetCurrentThreadId();
    const char* scenario = std::getenv("KORVO_STANDIN_SCENARIO");
    // Without a scenario named, the page is loaded and the window closed.
    state.scenario = scenario != nullptr ? scenario : "close";
    if (const char* path = std::getenv("KORVO_STANDIN_LOG")) {
        // Shared for reading, so that a test can follow the log while the window runs. An older
        // file of the same name is emptied. Without the variable the handle stays invalid and log
        // writes nothing.
        state.log = CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    WNDCLASSW kind{};
    kind.lpfnWndProc = stand_in_procedure;
    kind.hInstance = GetModuleHandleW(nullptr);
    kind.lpszClassName = L"KorvoWebView2StandIn";
    RegisterClassW(&kind);
    state.messages =
        CreateWindowExW(0, kind.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, kind.hInstance, nullptr);
    // The ticks reach stand_in_procedure through the thread's message loop, so waits and deadlines
    // are checked only while the window pumps messages.
    SetTimer(state.messages, poll_timer, poll_interval_ms, nullptr);
    state.scenario_deadline = GetTickCount64() + scenario_limit_ms;
    // The options are read here, inside the window's call, and not in the later completion, so no
    // reference to them has to be kept.
    json entry = read_options(options);
    entry["scenario"] = state.scenario;
    log_call("CreateCoreWebView2EnvironmentWithOptions", entry);
}

}  // namespace

// Reports a runtime as installed, so that a window which checks for one goes on. The caller frees
// the text with CoTaskMemFree.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
    if (version == nullptr) {
        return E_POINTER;
    }
    *version = co_text(L"140.0.3485.54 stand-in");
    return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
                                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // Comes before everything else, because the log, the scenario's name and the message window
    // that run_later posts to are all set up in it.
    start(options);
    log_call("user data folder", {{"folder", utf8(user_data_folder)}});
    if (handler == nullptr) {
        return E_POINTER;
    }
    handler->lpVtbl->AddRef(handler);
    // The handler runs from the message loop after this function has returned S_OK, so the calling
    // thread has to pump messages to get its environment.
    run_later([handler] {
        const bool fails = scenario_is("fail-environment");
        log({{"complete", "CreateCoreWebView2Environment"}, {"ok", !fails}});
        const char* completion = "CreateCoreWebView2Environment completion";
        if (fails) {
            // The result for a missing file stands for a runtime that could not be started; no
            // environment is passed along with it.
            run_handler(completion, reinterpret_cast<IUnknown*>(handler),
                        [&] { handler->lpVtbl->Invoke(handler, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr); });
        } else {
            auto* environment = make<Environment>("Environment", &environment_table, {&IID_ICoreWebView2Environment});
            state.environment = environment;
            run_handler(completion, reinterpret_cast<IUnknown*>(handler), [&] {
                handler->lpVtbl->Invoke(handler, S_OK, reinterpret_cast<ICoreWebView2Environment*>(environment));
            });
            release(environment);  // the window holds its own reference
        }
        handler->lpVtbl->Release(handler);
    });
    return S_OK;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_DETACH) {
        json kinds = json::object();
        int total = 0;
        {
            std::lock_guard lock(live_mutex);
            for (const auto& [kind, count] : live) {
                // Kinds whose objects are all gone stay in the map with a count of 0, and are left
                // out here.
                if (count != 0) {
                    kinds[kind] = count;
                    total += count;
                }
            }
        }
        log({{"unloaded", true}, {"live", total}, {"live_kinds", kinds}});
        if (state.log != INVALID_HANDLE_VALUE) {
            CloseHandle(state.log);
            // Marks the log as closed, so that a later call of log skips the write.
            state.log = INVALID_HANDLE_VALUE;
        }
    }
    return TRUE;
}
