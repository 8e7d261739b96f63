// The image clipboard on an X display: the CLIPBOARD selection.
//
// What the game copies is served by a thread of this layer with a connection of its own, so that
// other programs can paste it whatever the game's loop is busy with. Reading asks the selection's
// owner on a second connection, kept for the run, and waits for the answer a bounded time.
#include "platform/window/WindowBitmapInternal.h"

#if defined(BKN_HAVE_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
// How long a paste waits for each answer of the owner.
constexpr int kAnswerTimeoutMs = 2000;
// Larger clipboard images than this are not read.
constexpr size_t kMaxImageBytes = 64u * 1024u * 1024u;

struct Atoms
{
    Atom clipboard = None;
    Atom targets = None;
    Atom incr = None;
    Atom bmp = None;
    Atom xbmp = None;
    Atom msbmp = None;
    Atom png = None;
    Atom property = None;

    void Intern(Display* display)
    {
        clipboard = XInternAtom(display, "CLIPBOARD", False);
        targets = XInternAtom(display, "TARGETS", False);
        incr = XInternAtom(display, "INCR", False);
        bmp = XInternAtom(display, "image/bmp", False);
        xbmp = XInternAtom(display, "image/x-bmp", False);
        msbmp = XInternAtom(display, "image/x-MS-bmp", False);
        png = XInternAtom(display, "image/png", False);
        property = XInternAtom(display, "BKN_CLIPBOARD", False);
    }
    bool IsBmp(Atom a) const { return a == bmp || a == xbmp || a == msbmp; }
};

// Errors on our own connections (a requestor that went away meanwhile) are expected and ignored;
// the others go to whoever handled them before.
std::mutex s_ErrorMutex;
Display* s_OwnDisplays[3] = {nullptr, nullptr, nullptr};
XErrorHandler s_PreviousHandler = nullptr;
bool s_HandlerInstalled = false;

int OnXError(Display* display, XErrorEvent* error)
{
    {
        std::lock_guard<std::mutex> lock(s_ErrorMutex);
        if (display == s_OwnDisplays[0] || display == s_OwnDisplays[1] || display == s_OwnDisplays[2])
            return 0;
    }
    return s_PreviousHandler ? s_PreviousHandler(display, error) : 0;
}

void AdoptDisplay(int slot, Display* display)
{
    std::lock_guard<std::mutex> lock(s_ErrorMutex);
    s_OwnDisplays[slot] = display;
    if (!s_HandlerInstalled)
    {
        s_PreviousHandler = XSetErrorHandler(OnXError);
        s_HandlerInstalled = true;
    }
}

// Waits until `match` accepts an event of the connection, or the time is up.
template <typename Match>
bool WaitForEvent(Display* display, XEvent& event, Match match)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
    for (;;)
    {
        while (XPending(display) > 0)
        {
            XNextEvent(display, &event);
            if (match(event))
                return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, int(left));
    }
}

// The server thread.
class Server
{
public:
    static Server& Get()
    {
        static Server s_Server;
        return s_Server;
    }

    // Makes the game the selection's owner with this image; false when the display refused.
    bool Publish(const std::vector<uint8_t>& dib)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        if (!Start())
            return false;
        m_Pending = dib;
        const uint64_t ticket = ++m_Requested;
        Wake();
        m_Changed.wait(lock, [&] { return m_Done >= ticket; });
        return m_PublishOk;
    }

    // A copy of what the game serves, while it owns the selection. The display's word on the owner
    // (`owner`) decides: the thread may not have seen yet that another program took it over.
    bool Owned(Window owner, std::vector<uint8_t>* dib)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_Owner || owner == None || owner != m_Window)
            return false;
        if (dib)
            *dib = m_Dib;
        return true;
    }

    ~Server()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (!m_Thread.joinable())
                return;
            m_Stop = true;
            Wake();
        }
        m_Thread.join();
        XCloseDisplay(m_Display);
        close(m_Wake[0]);
        close(m_Wake[1]);
    }

private:
    bool Start()
    {
        if (m_Thread.joinable())
            return true;
        if (m_Failed)
            return false;
        m_Display = XOpenDisplay(nullptr);
        // Neither the pipe nor the connection goes to programs the game starts.
        if (m_Display)
            fcntl(ConnectionNumber(m_Display), F_SETFD, FD_CLOEXEC);
        if (!m_Display || pipe2(m_Wake, O_CLOEXEC) != 0)
        {
            if (m_Display)
                XCloseDisplay(m_Display);
            m_Display = nullptr;
            m_Failed = true;
            return false;
        }
        AdoptDisplay(0, m_Display);
        m_Atoms.Intern(m_Display);
        m_Window = XCreateSimpleWindow(m_Display, DefaultRootWindow(m_Display), 0, 0, 1, 1, 0, 0, 0);
        long maxRequest = XExtendedMaxRequestSize(m_Display);
        if (maxRequest == 0)
            maxRequest = XMaxRequestSize(m_Display);
        // The request carries its own header besides the data.
        m_MaxPropertyBytes = size_t(maxRequest) * 4 - 64;
        XFlush(m_Display);
        m_Thread = std::thread([this] { Run(); });
        return true;
    }

    void Wake()
    {
        const char c = 0;
        [[maybe_unused]] const ssize_t n = write(m_Wake[1], &c, 1);
    }

    void Run()
    {
        for (;;)
        {
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                if (m_Stop)
                    return;
                if (m_Done < m_Requested)
                    TakeOwnership();
            }
            while (XPending(m_Display) > 0)
            {
                XEvent event;
                XNextEvent(m_Display, &event);
                std::lock_guard<std::mutex> lock(m_Mutex);
                if (event.type == SelectionRequest)
                    Answer(event.xselectionrequest);
                else if (event.type == SelectionClear && event.xselectionclear.selection == m_Atoms.clipboard)
                    Drop();
            }
            pollfd fds[2] = {{ConnectionNumber(m_Display), POLLIN, 0}, {m_Wake[0], POLLIN, 0}};
            poll(fds, 2, -1);
            if (fds[1].revents & POLLIN)
            {
                char buffer[64];
                [[maybe_unused]] const ssize_t n = read(m_Wake[0], buffer, sizeof(buffer));
            }
        }
    }

    // Under the lock.
    void TakeOwnership()
    {
        m_Dib = std::move(m_Pending);
        m_Pending.clear();
        m_Bmp.clear();
        m_Png.clear();
        XSetSelectionOwner(m_Display, m_Atoms.clipboard, m_Window, CurrentTime);
        m_Owner = XGetSelectionOwner(m_Display, m_Atoms.clipboard) == m_Window &&
                  wnd_ImageFileFromDib(WndImageFormat::Bmp, m_Dib, m_Bmp);
        if (!m_Owner)
            Drop();
        m_PublishOk = m_Owner;
        m_Done = m_Requested;
        m_Changed.notify_all();
    }

    void Drop()
    {
        m_Owner = false;
        m_Dib.clear();
        m_Bmp.clear();
        m_Png.clear();
    }

    // Under the lock.
    void Answer(const XSelectionRequestEvent& request)
    {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = request.display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        reply.property = None;
        // Requestors of the old protocol name no property: the target is used.
        const Atom property = request.property == None ? request.target : request.property;
        if (m_Owner && request.selection == m_Atoms.clipboard)
        {
            if (request.target == m_Atoms.targets)
            {
                const Atom offered[] = {m_Atoms.targets, m_Atoms.bmp, m_Atoms.png};
                XChangeProperty(m_Display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(offered), 3);
                reply.property = property;
            }
            else if (m_Atoms.IsBmp(request.target) || request.target == m_Atoms.png)
            {
                if (request.target == m_Atoms.png && m_Png.empty())
                    wnd_ImageFileFromDib(WndImageFormat::Png, m_Dib, m_Png);
                const std::vector<uint8_t>& data = request.target == m_Atoms.png ? m_Png : m_Bmp;
                // Larger answers would need the incremental protocol; none of the game's images is.
                if (!data.empty() && data.size() <= m_MaxPropertyBytes)
                {
                    XChangeProperty(m_Display, request.requestor, property, request.target, 8, PropModeReplace,
                                    data.data(), int(data.size()));
                    reply.property = property;
                }
            }
        }
        XSendEvent(m_Display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(m_Display);
    }

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::thread m_Thread;
    Display* m_Display = nullptr;
    Window m_Window = 0;
    Atoms m_Atoms;
    int m_Wake[2] = {-1, -1};
    size_t m_MaxPropertyBytes = 0;
    bool m_Failed = false;
    bool m_Stop = false;
    uint64_t m_Requested = 0;
    uint64_t m_Done = 0;
    bool m_PublishOk = false;
    bool m_Owner = false;
    std::vector<uint8_t> m_Pending;
    std::vector<uint8_t> m_Dib;
    std::vector<uint8_t> m_Bmp;
    std::vector<uint8_t> m_Png;
};

// The reading connection.
class Reader
{
public:
    static Reader& Get()
    {
        static Reader s_Reader;
        return s_Reader;
    }

    // slot: where the connection's errors are ignored (1 for the game's own reads).
    explicit Reader(int slot = 1) : m_Slot(slot) {}

    bool Open()
    {
        if (m_Display)
            return true;
        if (m_Failed)
            return false;
        m_Display = XOpenDisplay(nullptr);
        if (!m_Display)
        {
            m_Failed = true;
            return false;
        }
        fcntl(ConnectionNumber(m_Display), F_SETFD, FD_CLOEXEC);
        AdoptDisplay(m_Slot, m_Display);
        m_Atoms.Intern(m_Display);
        m_Window = XCreateSimpleWindow(m_Display, DefaultRootWindow(m_Display), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(m_Display, m_Window, PropertyChangeMask);
        return true;
    }

    const Atoms& GetAtoms() const { return m_Atoms; }
    Window Owner() const { return XGetSelectionOwner(m_Display, m_Atoms.clipboard); }

    // The targets the owner offers; empty when there is no owner or it did not answer.
    std::vector<Atom> Targets()
    {
        std::vector<Atom> result;
        std::vector<uint8_t> data;
        Atom type = None;
        int format = 0;
        if (!Convert(m_Atoms.targets, data, type, format) || format != 32)
            return result;
        // Format-32 properties come as longs.
        const size_t count = data.size() / sizeof(long);
        for (size_t i = 0; i < count; ++i)
        {
            long value;
            std::memcpy(&value, data.data() + i * sizeof(long), sizeof(long));
            result.push_back(Atom(value));
        }
        return result;
    }

    // Asks the owner for the selection in `target`; false when there is none, it refused or did not
    // answer in time, or the answer was too large.
    bool Convert(Atom target, std::vector<uint8_t>& data, Atom& type, int& format)
    {
        data.clear();
        if (XGetSelectionOwner(m_Display, m_Atoms.clipboard) == None)
            return false;
        XDeleteProperty(m_Display, m_Window, m_Atoms.property);
        XConvertSelection(m_Display, m_Atoms.clipboard, target, m_Atoms.property, m_Window, CurrentTime);
        XFlush(m_Display);
        XEvent event;
        const Window window = m_Window;
        if (!WaitForEvent(m_Display, event, [&](const XEvent& e) {
                return e.type == SelectionNotify && e.xselection.requestor == window;
            }))
            return false;
        if (event.xselection.property == None)
            return false;
        if (!ReadProperty(data, type, format))
            return false;
        if (type != m_Atoms.incr)
            return true;
        // The incremental protocol: the owner writes the pieces one at a time, each after we deleted
        // the last, and ends with an empty one.
        data.clear();
        for (;;)
        {
            const Atom property = m_Atoms.property;
            if (!WaitForEvent(m_Display, event, [&](const XEvent& e) {
                    return e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == property &&
                           e.xproperty.state == PropertyNewValue;
                }))
                return false;
            std::vector<uint8_t> piece;
            if (!ReadProperty(piece, type, format))
                return false;
            if (piece.empty())
                return true;
            if (data.size() + piece.size() > kMaxImageBytes)
                return false;
            data.insert(data.end(), piece.begin(), piece.end());
        }
    }

private:
    // Reads and deletes our property.
    bool ReadProperty(std::vector<uint8_t>& data, Atom& type, int& format)
    {
        unsigned long count = 0, after = 0;
        unsigned char* bytes = nullptr;
        if (XGetWindowProperty(m_Display, m_Window, m_Atoms.property, 0, long(kMaxImageBytes / 4), True,
                               AnyPropertyType, &type, &format, &count, &after, &bytes) != Success)
            return false;
        bool ok = after == 0 && (format == 8 || format == 16 || format == 32 || count == 0);
        if (ok && bytes)
        {
            // Xlib hands 16- and 32-bit items out as shorts and longs.
            const size_t unit = format == 8 ? 1 : format == 16 ? sizeof(short) : sizeof(long);
            data.assign(bytes, bytes + count * unit);
        }
        if (bytes)
            XFree(bytes);
        return ok;
    }

    int m_Slot;
    Display* m_Display = nullptr;
    Window m_Window = 0;
    Atoms m_Atoms;
    bool m_Failed = false;
};

bool Contains(const std::vector<Atom>& atoms, Atom a);

// The header of the clipboard's image for the check made every frame. Asking the owner can take up
// to the answer time-out, so a thread with a connection of its own fetches, and the frame reads what
// it last found.
class Peeker
{
public:
    static constexpr auto kRefresh = std::chrono::milliseconds(500);

    static Peeker& Get()
    {
        static Peeker s_Peeker;
        return s_Peeker;
    }

    bool Query(WndDibHeader& header)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto now = std::chrono::steady_clock::now();
        if (!m_Busy && !m_Failed && (!m_Asked || now - m_LastAsk >= kRefresh))
        {
            m_Asked = true;
            m_LastAsk = now;
            m_Busy = true;
            if (!m_Thread.joinable())
                m_Thread = std::thread([this] { Run(); });
            m_Wake.notify_one();
        }
        if (!m_Known)
            return false;
        header = m_Header;
        return true;
    }

    ~Peeker()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Stop = true;
            m_Wake.notify_one();
        }
        if (m_Thread.joinable())
            m_Thread.join();
    }

private:
    // The two the thread uses are made first, so that they outlive it at exit.
    Peeker() : m_Reader(2) { Server::Get(); }

    void Run()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        for (;;)
        {
            m_Wake.wait(lock, [&] { return m_Stop || m_Busy; });
            if (m_Stop)
                return;
            lock.unlock();
            WndDibHeader header;
            bool opened = m_Reader.Open();
            const bool known = opened && Fetch(header);
            lock.lock();
            m_Failed = !opened;
            m_Known = known;
            if (known)
                m_Header = header;
            m_Busy = false;
        }
    }

    bool Fetch(WndDibHeader& header)
    {
        std::vector<uint8_t> dib;
        if (Server::Get().Owned(m_Reader.Owner(), &dib))
            return wnd_ReadDibHeader(dib.data(), dib.size(), header);
        const Atoms& atoms = m_Reader.GetAtoms();
        const std::vector<Atom> offered = m_Reader.Targets();
        for (Atom target : {atoms.bmp, atoms.xbmp, atoms.msbmp, atoms.png})
        {
            // At exit each request can hold the program up to the answer time-out: no more than one.
            if (Stopping())
                return false;
            if (!offered.empty() && !Contains(offered, target))
                continue;
            std::vector<uint8_t> data;
            Atom type = None;
            int format = 0;
            if (!m_Reader.Convert(target, data, type, format) || format != 8)
                continue;
            const WndImageFormat kind = target == atoms.png ? WndImageFormat::Png : WndImageFormat::Bmp;
            if (wnd_ReadImageHeader(kind, data.data(), data.size(), header))
                return true;
        }
        return false;
    }

    bool Stopping()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Stop;
    }

    Reader m_Reader;
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::thread m_Thread;
    std::chrono::steady_clock::time_point m_LastAsk;
    bool m_Asked = false;
    bool m_Busy = false;
    bool m_Stop = false;
    bool m_Failed = false;
    bool m_Known = false;
    WndDibHeader m_Header;
};

bool Contains(const std::vector<Atom>& atoms, Atom a)
{
    for (Atom x : atoms)
        if (x == a)
            return true;
    return false;
}
} // namespace

bool wnd_X11ClipboardAvailable()
{
    return Reader::Get().Open();
}

bool wnd_X11SetClipboardImage(const std::vector<uint8_t>& dib)
{
    return wnd_X11ClipboardAvailable() && Server::Get().Publish(dib);
}

bool wnd_X11GetClipboardImage(std::vector<uint8_t>& dib)
{
    if (!wnd_X11ClipboardAvailable())
        return false;
    if (Server::Get().Owned(Reader::Get().Owner(), &dib))
        return true;
    Reader& reader = Reader::Get();
    const Atoms& atoms = reader.GetAtoms();
    std::vector<Atom> wanted;
    const std::vector<Atom> offered = reader.Targets();
    for (Atom a : {atoms.bmp, atoms.xbmp, atoms.msbmp, atoms.png})
        if (offered.empty() || Contains(offered, a))
            wanted.push_back(a);
    for (Atom target : wanted)
    {
        std::vector<uint8_t> data;
        Atom type = None;
        int format = 0;
        if (!reader.Convert(target, data, type, format) || format != 8)
            continue;
        const WndImageFormat kind = target == atoms.png ? WndImageFormat::Png : WndImageFormat::Bmp;
        if (wnd_DibFromImageFile(kind, data.data(), data.size(), dib))
            return true;
    }
    return false;
}

bool wnd_X11GetClipboardImageHeader(WndDibHeader& header)
{
    return wnd_X11ClipboardAvailable() && Peeker::Get().Query(header);
}

bool wnd_X11HasClipboardImage()
{
    if (!wnd_X11ClipboardAvailable())
        return false;
    if (Server::Get().Owned(Reader::Get().Owner(), nullptr))
        return true;
    Reader& reader = Reader::Get();
    const Atoms& atoms = reader.GetAtoms();
    const std::vector<Atom> offered = reader.Targets();
    for (Atom a : {atoms.bmp, atoms.xbmp, atoms.msbmp, atoms.png})
        if (Contains(offered, a))
            return true;
    return false;
}

#else

bool wnd_X11ClipboardAvailable()
{
    return false;
}
bool wnd_X11SetClipboardImage(const std::vector<uint8_t>&)
{
    return false;
}
bool wnd_X11GetClipboardImage(std::vector<uint8_t>&)
{
    return false;
}
bool wnd_X11HasClipboardImage()
{
    return false;
}
bool wnd_X11GetClipboardImageHeader(WndDibHeader&)
{
    return false;
}

#endif
