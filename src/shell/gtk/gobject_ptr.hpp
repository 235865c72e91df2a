#pragma once
// Ownership of GLib things: references to GObjects and to other reference-counted things, g_free'd
// strings, GErrors, and signal connections that are disconnected when they go out of scope. No
// reference is released by hand anywhere in the shell.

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

// Holds one reference released by the given function: boxed types and other reference-counted
// GLib and WebKit things that are no GObjects (GBytes, script message replies, user scripts).
template <auto Release>
struct ReleaseWith {
    template <class T>
    void operator()(T* held) const {
        Release(held);
    }
};
template <class T, auto Release>
using GRefPtr = std::unique_ptr<T, ReleaseWith<Release>>;

using GCharPtr = GRefPtr<gchar, g_free>;
using GErrorPtr = GRefPtr<GError, g_error_free>;
using GBytesPtr = GRefPtr<GBytes, g_bytes_unref>;

// A signal connection, disconnected when it goes out of scope. It holds the instance weakly: an
// instance already finalized (a destroyed window, an ended automation session) has taken its
// handlers with it, and asking it for them would touch freed memory.
struct SignalConnection {
    SignalConnection() { g_weak_ref_init(&instance_, nullptr); }
    SignalConnection(gpointer instance, gulong handler_id) : id_(handler_id) { g_weak_ref_init(&instance_, instance); }
    SignalConnection(SignalConnection&& other) noexcept : id_(std::exchange(other.id_, 0)) {
        g_weak_ref_init(&instance_, nullptr);
        take_instance(other);
    }
    SignalConnection& operator=(SignalConnection&& other) noexcept {
        if (this != &other) {
            disconnect();
            id_ = std::exchange(other.id_, 0);
            take_instance(other);
        }
        return *this;
    }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    ~SignalConnection() {
        disconnect();
        g_weak_ref_clear(&instance_);
    }

    void disconnect() {
        if (GObjectPtr<GObject> instance{static_cast<GObject*>(g_weak_ref_get(&instance_))}) {
            if (g_signal_handler_is_connected(instance.get(), id_)) {
                g_signal_handler_disconnect(instance.get(), id_);
            }
        }
        g_weak_ref_set(&instance_, nullptr);
        id_ = 0;
    }

private:
    void take_instance(SignalConnection& other) {
        GObjectPtr<GObject> instance{static_cast<GObject*>(g_weak_ref_get(&other.instance_))};
        g_weak_ref_set(&instance_, instance.get());
        g_weak_ref_set(&other.instance_, nullptr);
    }

    GWeakRef instance_;
    gulong id_ = 0;
};

// g_signal_connect with a connection that the caller keeps for as long as the handler may run.
template <class Callback>
SignalConnection connect_signal(gpointer instance, const char* signal, Callback callback, gpointer data) {
    return SignalConnection(instance, g_signal_connect(instance, signal, G_CALLBACK(callback), data));
}

}  // namespace korvo::shell
