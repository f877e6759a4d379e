/* Real input events through KWin's org_kde_kwin_fake_input (for the real
 * KDE Plasma test, tests/wl_plasma.sh):
 *
 *   kwin_fakeinput STEP...
 *     CODE:STATE   an evdev key code pressed (1) or released (0)
 *     @X,Y         the pointer to X,Y on the screen
 *     click        a left click
 *
 * KWin lets the client in when KWIN_WAYLAND_NO_PERMISSION_CHECKS=1. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <wayland-client.h>
#include "fake-input-client.h"

#define BTN_LEFT 0x110

static struct org_kde_kwin_fake_input *fake;

static void global(void *data, struct wl_registry *reg, uint32_t name, const char *iface, uint32_t version)
{
    (void)data;
    if (strcmp(iface, "org_kde_kwin_fake_input") == 0)
        fake = wl_registry_bind(reg, name, &org_kde_kwin_fake_input_interface, version < 4 ? version : 4);
}
static void global_remove(void *data, struct wl_registry *reg, uint32_t name)
{
    (void)data;
    (void)reg;
    (void)name;
}
static const struct wl_registry_listener listener = {global, global_remove};

int main(int argc, char **argv)
{
    struct wl_display *d = wl_display_connect(NULL);
    if (!d) {
        fprintf(stderr, "no wayland display\n");
        return 2;
    }
    struct wl_registry *reg = wl_display_get_registry(d);
    wl_registry_add_listener(reg, &listener, NULL);
    wl_display_roundtrip(d);
    if (!fake) {
        fprintf(stderr, "org_kde_kwin_fake_input not offered\n");
        return 3;
    }
    org_kde_kwin_fake_input_authenticate(fake, "scrivel-test", "real input for the test");
    wl_display_roundtrip(d);
    for (int i = 1; i < argc; i++) {
        unsigned code, state;
        double x, y;
        if (strcmp(argv[i], "click") == 0) {
            org_kde_kwin_fake_input_button(fake, BTN_LEFT, 1);
            wl_display_roundtrip(d);
            usleep(30000);
            org_kde_kwin_fake_input_button(fake, BTN_LEFT, 0);
        } else if (sscanf(argv[i], "@%lf,%lf", &x, &y) == 2) {
            org_kde_kwin_fake_input_pointer_motion_absolute(fake, wl_fixed_from_double(x), wl_fixed_from_double(y));
        } else if (sscanf(argv[i], "%u:%u", &code, &state) == 2) {
            org_kde_kwin_fake_input_keyboard_key(fake, code, state);
        } else {
            fprintf(stderr, "bad step %s\n", argv[i]);
            return 4;
        }
        wl_display_roundtrip(d);
        usleep(30000);
    }
    wl_display_roundtrip(d);
    wl_display_disconnect(d);
    return 0;
}
