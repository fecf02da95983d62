// JUCE's own X11 declarations give the display JUCE opened and the Xlib functions it loaded.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "packaging/StandaloneX11.h"

#include <cstdio>
#include <cstdlib>

namespace
{
void (*sessionKeeper)() = nullptr;

int keepSessionAndExit (::Display*)
{
    if (sessionKeeper != nullptr)
        sessionKeeper();

    std::fputs ("vesper: the connection to the display was lost; the session was saved\n", stderr);
    // Static destructors would run while the audio thread still plays; the session is on disk.
    std::_Exit (1);
}
} // namespace

void StandaloneX11::fixWindowSize (juce::Component& window)
{
    auto* peer = window.getPeer();
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    if (peer == nullptr || display == nullptr)
        return;

    auto* symbols = juce::X11Symbols::getInstance();
    auto* hints = symbols->xAllocSizeHints();

    if (hints == nullptr)
        return;

    // The size in the screen's pixels, where JUCE puts the window.
    const auto bounds = juce::Desktop::getInstance().getDisplays().logicalToPhysical (peer->getBounds());
    hints->flags = USPosition | USSize | PMinSize | PMaxSize;
    hints->x = bounds.getX();
    hints->y = bounds.getY();
    hints->width = hints->min_width = hints->max_width = bounds.getWidth();
    hints->height = hints->min_height = hints->max_height = bounds.getHeight();

    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        symbols->xSetWMNormalHints (display, (::Window) (juce::pointer_sized_uint) peer->getNativeHandle(), hints);
        symbols->xFlush (display);
    }

    symbols->xFree (hints);
}

void StandaloneX11::keepSessionWhenTheDisplayGoes (void (*keepSession)())
{
    sessionKeeper = keepSession;
    juce::X11Symbols::getInstance()->xSetIOErrorHandler (keepSessionAndExit);
}
