#pragma once
// Ownership of GLib things: references to GObjects, g_free'd strings, GErrors, and signal
// connections that are disconnected when they go out of scope.

#include <memory>
#include <utility>

#include <glib-object.h>

namespace korvo::shell {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
// Holds one full reference.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller owns (a "transfer full" return value).
template <class T>
GObjectPtr<T> adopt(T* object) {
    return GObjectPtr<T>(object);
}

// Takes a reference of its own; a floating one is sunk.
template <class T>
GObjectPtr<T> retain(T* object) {
    g_object_ref_sink(object);
    return GObjectPtr<T>(object);
}

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct SignalConnection {
    gpointer instance = nullptr;
    gulong id = 0;

    SignalConnection() = default;
    SignalConnection(gpointer connected_instance, gulong handler_id) : instance(connected_instance), id(handler_id) {}
    SignalConnection(SignalConnection&& other) noexcept
        : instance(std::exchange(other.instance, nullptr)), id(std::exchange(other.id, 0)) {}
    SignalConnection& operator=(SignalConnection&& other) noexcept {
        if (this != &other) {
            disconnect();
            instance = std::exchange(other.instance, nullptr);
            id = std::exchange(other.id, 0);
        }
        return *this;
    }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    ~SignalConnection() { disconnect(); }

    void disconnect() {
        if (instance != nullptr && g_signal_handler_is_connected(instance, id)) {
            g_signal_handler_disconnect(instance, id);
        }
        instance = nullptr;
        id = 0;
    }
};

// g_signal_connect with a connection that the caller keeps for as long as the handler may run.
template <class Callback>
SignalConnection connect_signal(gpointer instance, const char* signal, Callback callback, gpointer data) {
    return SignalConnection(instance, g_signal_connect(instance, signal, G_CALLBACK(callback), data));
}

}  // namespace korvo::shell
