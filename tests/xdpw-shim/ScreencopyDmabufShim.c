// Loaded into xdg-desktop-portal-wlr (LD_PRELOAD) by tests/wayland/under-portal.sh, and nowhere else.
//
// xdg-desktop-portal-wlr 0.7 starts a screen cast only once the compositor's screen copy has named
// a dma-buf format besides the shared-memory one, even when it then copies into shared memory
// alone (it does whenever it finds no dma-buf device). A compositor that renders in software, as
// the tests' headless sway does without a GPU, names none, so every Start fails. This names the
// shared-memory format as the dma-buf one too, right after the compositor names it: the portal,
// PipeWire and the copies themselves then run as they do on a desktop with a GPU, in shared memory.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <string.h>
#include <wayland-client-core.h>

// zwlr_screencopy_frame_v1's events, in the protocol's order.
struct frame_listener
{
    void (*buffer)(void* data, struct wl_proxy* frame, uint32_t format, uint32_t width, uint32_t height,
                   uint32_t stride);
    void (*flags)(void* data, struct wl_proxy* frame, uint32_t flags);
    void (*ready)(void* data, struct wl_proxy* frame, uint32_t sec_hi, uint32_t sec_lo, uint32_t nsec);
    void (*failed)(void* data, struct wl_proxy* frame);
    void (*damage)(void* data, struct wl_proxy* frame, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
    void (*linux_dmabuf)(void* data, struct wl_proxy* frame, uint32_t format, uint32_t width, uint32_t height);
    void (*buffer_done)(void* data, struct wl_proxy* frame);
};

// The portal gives every frame the same listener.
static const struct frame_listener* portal_listener;

// wl_shm's two formats that differ from their DRM names; the others are the DRM names.
static uint32_t drm_format(uint32_t shm_format)
{
    switch (shm_format) {
    case 0:
        return 0x34325241; // ARGB8888, "AR24"
    case 1:
        return 0x34325258; // XRGB8888, "XR24"
    default:
        return shm_format;
    }
}

static void buffer(void* data, struct wl_proxy* frame, uint32_t format, uint32_t width, uint32_t height,
                   uint32_t stride)
{
    portal_listener->buffer(data, frame, format, width, height, stride);
    if (portal_listener->linux_dmabuf)
        portal_listener->linux_dmabuf(data, frame, drm_format(format), width, height);
}

static void flags(void* data, struct wl_proxy* frame, uint32_t value)
{
    portal_listener->flags(data, frame, value);
}

static void ready(void* data, struct wl_proxy* frame, uint32_t sec_hi, uint32_t sec_lo, uint32_t nsec)
{
    portal_listener->ready(data, frame, sec_hi, sec_lo, nsec);
}

static void failed(void* data, struct wl_proxy* frame)
{
    portal_listener->failed(data, frame);
}

static void damage(void* data, struct wl_proxy* frame, uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    portal_listener->damage(data, frame, x, y, width, height);
}

static void linux_dmabuf(void* data, struct wl_proxy* frame, uint32_t format, uint32_t width, uint32_t height)
{
    portal_listener->linux_dmabuf(data, frame, format, width, height);
}

static void buffer_done(void* data, struct wl_proxy* frame)
{
    portal_listener->buffer_done(data, frame);
}

static const struct frame_listener naming_dmabuf = {buffer, flags, ready, failed, damage, linux_dmabuf, buffer_done};

int wl_proxy_add_listener(struct wl_proxy* proxy, void (**implementation)(void), void* data)
{
    static int (*next)(struct wl_proxy*, void (**)(void), void*);
    if (!next)
        *(void**)&next = dlsym(RTLD_NEXT, "wl_proxy_add_listener");
    if (strcmp(wl_proxy_get_class(proxy), "zwlr_screencopy_frame_v1") == 0) {
        portal_listener = (const struct frame_listener*)implementation;
        implementation = (void (**)(void))&naming_dmabuf;
    }
    return next(proxy, implementation, data);
}
