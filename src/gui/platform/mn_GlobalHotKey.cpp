/*
 * Finds the key code that carries "q", grabs it with Ctrl+Alt on the X11 root window and turns
 * matching key presses into Activated. The grab is all or nothing: only when each lock variant
 * succeeds does the constructor install the event filter. A non-zero keycode_ marks a live grab,
 * and the destructor and ungrab rely on it.
 */
#include "gui/platform/mn_GlobalHotKey.h"

#include <QGuiApplication>
#include <cstdlib>
#include <xcb/xcb.h>

namespace {

constexpr uint32_t kKeysymQ = 0x71; // the "q" key
constexpr uint16_t kMods = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
/// Num Lock (usually Mod2) and Caps Lock must not stop the key: grab with each of them too.
constexpr uint16_t kLockVariants[] = {0, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK};

xcb_connection_t* connection()
{
    // The native interface is null on platforms other than X11, and also once the application
    // object is gone, so a late ungrab does nothing.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

} // namespace

TGlobalHotKey::TGlobalHotKey(QObject* parent)
    : QObject(parent)
{
    xcb_connection_t* c = connection();
    if (!c)
        return;
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    if (!screen)
        return;
    // The key code that carries "q" in the current keyboard map.
    const xcb_keycode_t first = setup->min_keycode;
    const uint8_t count = uint8_t(setup->max_keycode - setup->min_keycode + 1);
    xcb_get_keyboard_mapping_reply_t* map
        = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr);
    if (!map)
        return;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    const int perCode = map->keysyms_per_keycode;
    const int total = xcb_get_keyboard_mapping_keysyms_length(map);
    unsigned code = 0;
    for (int i = 0; i < total && perCode > 0; ++i)
        if (syms[i] == kKeysymQ) {
            // The map is a flat table with perCode symbols for each key code. With first 8 and
            // perCode 7, index 112 belongs to code 8 + 112 / 7 = 24.
            code = unsigned(first + i / perCode);
            break;
        }
    std::free(map);
    if (!code)
        return;
    bool grabbed = true;
    for (uint16_t lock : kLockVariants) {
        // The checked request waits for the server's answer, so a refused grab is known here and
        // not as a later stray error.
        xcb_generic_error_t* err = xcb_request_check(c,
            xcb_grab_key_checked(
                c, 1, screen->root, kMods | lock, xcb_keycode_t(code), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        if (err) {
            std::free(err);
            grabbed = false;
        }
    }
    root_ = screen->root;
    keycode_ = code;
    // ungrab needs keycode_, so it is cleared only afterwards.
    if (!grabbed) {
        // Another program holds the key: give back what was taken.
        ungrab();
        keycode_ = 0;
        return;
    }
    qGuiApp->installNativeEventFilter(this);
}

TGlobalHotKey::~TGlobalHotKey()
{
    if (keycode_ && qGuiApp)
        qGuiApp->removeNativeEventFilter(this);
    ungrab();
}

void TGlobalHotKey::ungrab()
{
    xcb_connection_t* c = connection();
    if (!c || !keycode_)
        return;
    for (uint16_t lock : kLockVariants)
        xcb_ungrab_key(c, xcb_keycode_t(keycode_), root_, kMods | lock);
    // xcb buffers requests; the flush sends them now.
    xcb_flush(c);
}

bool TGlobalHotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    auto* ev = static_cast<xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client, so it is masked off.
    if ((ev->response_type & 0x7F) != XCB_KEY_PRESS)
        return false;
    auto* key = static_cast<xcb_key_press_event_t*>(message);
    // Lock bits may be set in state as well, so only Ctrl and Alt are compared.
    if (key->detail != keycode_ || (key->state & kMods) != kMods)
        return false;
    if (enabled_)
        Q_EMIT Activated();
    // The press is swallowed even while disabled.
    return true;
}
