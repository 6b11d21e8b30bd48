// One owning pointer for GObjects, with two ways in: adopt a reference the caller already owns, or
// take a new one (sinking a floating reference, as GTK 3 widgets start out).
#pragma once

#include <glib-object.h>

#include <utility>

namespace velko::framework::gtk {

template <class T> class GRef {
public:
    GRef() = default;
    // The caller owns a reference to `object` and hands it over.
    static GRef adopt(T* object) { return GRef(object); }
    // A reference of our own to `object`; a floating reference is sunk, so a container that adds the
    // object later takes a reference of its own instead of ours.
    static GRef take(T* object) {
        if (object) g_object_ref_sink(object);
        return GRef(object);
    }

    GRef(const GRef& other) : m_object(other.m_object) {
        if (m_object) g_object_ref(m_object);
    }
    GRef(GRef&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    GRef& operator=(GRef other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~GRef() { reset(); }

    void reset() {
        if (auto* object = std::exchange(m_object, nullptr)) g_object_unref(object);
    }
    T* get() const { return m_object; }
    // Gives up the reference without dropping it.
    T* release() { return std::exchange(m_object, nullptr); }
    explicit operator bool() const { return m_object != nullptr; }

private:
    explicit GRef(T* object) : m_object(object) {}
    T* m_object = nullptr;
};

} // namespace velko::framework::gtk
