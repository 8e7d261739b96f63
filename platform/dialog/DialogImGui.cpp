// The Dear ImGui back end: each dialog, sheet or modeless dialog gets an SDL window of its own with an
// OpenGL 3.3 context and an ImGui context. A frame draws every shown control at its template place;
// what the user did in the frame is applied after the frame is built, so a handler that refills a list
// never pulls the items from under the drawing code.
#include "platform/dialog/DialogImGui.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/sys/SysMessageBox.h"
#include "platform/sys/SysSignal.h"
#include "platform/window/WindowSdl.h"

namespace
{
// Pixels kept above the page for the tabs and below it for OK and Cancel: a page 300 high gives a
// window of 300 + 28 + 40 = 368.
constexpr float TAB_HEIGHT = 28.0f;
constexpr float SHEET_BUTTONS_HEIGHT = 40.0f;

// Shared by the drawing code and the dlg_ImGui functions at the end: the hook and the mouse go in,
// rectangles and labels come out. There is one set for all windows.
struct TestState
{
    // While a hook is set, the loops do not sleep and RunModal draws frames even when headless.
    DlgFrameHook hook;
    // True only while the hook runs, when the back buffer holds a finished frame;
    // dlg_ImGuiReadPixels refuses at other times.
    bool inFrame = false;
    bool mouseActive = false;
    float mouseX = 0, mouseY = 0;
    bool mouseDown = false;
    std::map<int32_t, ImVec4> rects; // x, y, width, height of the dialog drawn last
    std::map<int32_t, std::string> labels; // the texts its buttons, boxes and statics showed
} g_Test;

void Log(const std::string& text) { std::fprintf(stderr, "dialog: %s\n", text.c_str()); }

// One window with its GL and ImGui contexts.
class Session
{
public:
    // Destroy clears each handle it frees, so running it again after a failed Create does nothing.
    ~Session() { Destroy(); }

    // Builds the window, then the GL context, then ImGui with its two back ends, each of which
    // needs the one before. A failure is logged, undone through Destroy and answered with false.
    bool Create(const std::string& title, int width, int height)
    {
        // A dialog comes up in the middle of the display, also where no window manager places it.
        m_Window = wnd_Create(title.c_str(), width, height, WND_CENTERED);
        SDL_Window* sdl = m_Window ? wnd_GetSdlWindow(m_Window) : nullptr;
        if (!sdl || !wnd_HasOpenGL(m_Window))
        {
            Log("no window for \"" + title + "\": " + (m_Window ? "no OpenGL" : wnd_GetLastError()));
            Destroy();
            return false;
        }
        // SDL reads these settings when it creates the context, so they come before
        // SDL_GL_CreateContext. Version 3.3 core has to match the "#version 330 core" given to
        // ImGui's renderer below.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
        m_Gl = SDL_GL_CreateContext(sdl);
        if (!m_Gl || SDL_GL_MakeCurrent(sdl, m_Gl) != 0)
        {
            Log(std::string("no OpenGL 3.3 context: ") + SDL_GetError());
            Destroy();
            return false;
        }
        wnd_PinLoadedLibraries();
        // The swap does not wait for the display's refresh; with several modeless windows, each
        // swapped in one Pump, such waits would add up. It acts on the current context, so it
        // follows SDL_GL_MakeCurrent.
        SDL_GL_SetSwapInterval(0);
        m_Sdl = sdl;
        // A dialog may start from a handler of another one. The context in use is noted before
        // CreateContext can change it, and Destroy puts it back.
        m_Previous = ImGui::GetCurrentContext();
        m_Context = ImGui::CreateContext();
        ImGui::SetCurrentContext(m_Context);
        ImGuiIO& io = ImGui::GetIO();
        // Null names keep ImGui from writing its settings and log files into the working
        // directory.
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        ImGui::StyleColorsClassic();
        ImGuiStyle& style = ImGui::GetStyle();
        style.WindowRounding = 0;
        style.WindowBorderSize = 0;
        style.WindowPadding = ImVec2(0, 0);
        ImGui_ImplSDL2_InitForOpenGL(sdl, m_Gl);
        ImGui_ImplOpenGL3_Init("#version 330 core");
        wnd_Show(m_Window);
        wnd_Raise(m_Window);
        return true;
    }

    // Takes things down in the reverse order of Create: the textures and ImGui's renderer need a
    // live GL context, and that context needs its window.
    void Destroy()
    {
        if (m_Context)
        {
            // Another session may be current, and the texture names below mean something only in
            // this session's GL context.
            MakeCurrent();
            for (auto& [id, tex] : m_Textures)
                glDeleteTextures(1, &tex.name);
            m_Textures.clear();
            ImGui_ImplOpenGL3_Shutdown();
            ImGui_ImplSDL2_Shutdown();
            ImGui::DestroyContext(m_Context);
            m_Context = nullptr;
            ImGui::SetCurrentContext(m_Previous);
        }
        if (m_Gl)
        {
            // Afterwards no GL context is current, so another session has to call MakeCurrent
            // before it draws, as Frame does.
            SDL_GL_MakeCurrent(nullptr, nullptr);
            SDL_GL_DeleteContext(m_Gl);
            m_Gl = nullptr;
        }
        if (m_Window)
            wnd_Destroy(m_Window);
        m_Window = nullptr;
        m_Sdl = nullptr;
    }

    // ImGui and GL each work on one current context, so with several windows open both are
    // switched together before a session is used.
    void MakeCurrent()
    {
        ImGui::SetCurrentContext(m_Context);
        if (m_Sdl)
            SDL_GL_MakeCurrent(m_Sdl, m_Gl);
    }

    uint32_t WindowId() const { return m_Sdl ? SDL_GetWindowID(m_Sdl) : 0; }
    SDL_Window* Sdl() const { return m_Sdl; }

    enum class Ask : uint8_t
    {
        Nothing,
        Close,        // the close box or Escape
        DefaultButton // Return outside a text field
    };
    // Feeds one event; answers what it asks of the dialog.
    Ask Feed(const SDL_Event& e)
    {
        // Each window's ImGui hears only its own input.
        const uint32_t target = EventWindow(e);
        // Target 0 means the event names no window; such events go to each session.
        if (target != 0 && target != WindowId())
            return Ask::Nothing;
        MakeCurrent();
        ImGui_ImplSDL2_ProcessEvent(&e);
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE && e.window.windowID == WindowId())
            return Ask::Close;
        // While ImGui wants text input, Escape and Return belong to the field being edited and
        // neither close the dialog nor press its default button.
        if (e.type != SDL_KEYDOWN || e.key.windowID != WindowId() || ImGui::GetIO().WantTextInput)
            return Ask::Nothing;
        if (e.key.keysym.sym == SDLK_ESCAPE)
            return Ask::Close;
        if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER)
            return Ask::DefaultButton;
        return Ask::Nothing;
    }

    // The window id sits in a different union member for each event type, so a type must be listed
    // here to be routed; the rest answer 0.
    static uint32_t EventWindow(const SDL_Event& e)
    {
        switch (e.type)
        {
        case SDL_WINDOWEVENT: return e.window.windowID;
        case SDL_KEYDOWN:
        case SDL_KEYUP: return e.key.windowID;
        case SDL_TEXTINPUT: return e.text.windowID;
        case SDL_MOUSEMOTION: return e.motion.windowID;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: return e.button.windowID;
        case SDL_MOUSEWHEEL: return e.wheel.windowID;
        default: return 0;
        }
    }

    // Builds and shows one frame; `build` draws the contents and answers the deferred user action.
    void Frame(const std::function<void()>& build, Dialog* dlg, DlgSheet* sheet, int32_t frame)
    {
        MakeCurrent();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGuiIO& io = ImGui::GetIO();
        // Set after the SDL back end's NewFrame, which writes the real pointer, and before
        // ImGui::NewFrame, which reads it. In another order the test's mouse would be lost.
        if (g_Test.mouseActive)
        {
            io.MousePos = ImVec2(g_Test.mouseX, g_Test.mouseY);
            io.MouseDown[0] = g_Test.mouseDown;
        }
        ImGui::NewFrame();
        // Place and size are set each frame, so the ImGui window keeps filling the SDL window
        // after RunSheet resizes it.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("##dialog", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoBringToFrontOnFocus);
        // Must only draw and note an action. A handler run here could open a nested dialog and
        // switch the ImGui context between Begin and End.
        build();
        ImGui::End();
        ImGui::Render();
        int w = 0, h = 0;
        // The drawable size is in pixels and can be larger than the window size on a high-DPI
        // display.
        SDL_GL_GetDrawableSize(m_Sdl, &w, &h);
        glViewport(0, 0, w, h);
        glClearColor(0.25f, 0.25f, 0.3f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        if (g_Test.hook)
        {
            // The hook runs before the swap, since the back buffer's contents are undefined after
            // it.
            g_Test.inFrame = true;
            g_Test.hook(DlgFrame{dlg, sheet, frame, w, h});
            g_Test.inFrame = false;
            // The hook may have made another session current, or none, and the swap needs this
            // one.
            MakeCurrent();
        }
        SDL_GL_SwapWindow(m_Sdl);
    }

    // A GL texture for a picture control, uploaded again when the pixels changed.
    ImTextureID Texture(int32_t id, const Dialog::ControlState& s)
    {
        // The first use of an id makes an entry with name 0, which is no GL texture, so one is
        // generated.
        Tex& t = m_Textures[id];
        if (!t.name)
            glGenTextures(1, &t.name);
        if (t.pixels != s.picture)
        {
            t.pixels = s.picture;
            glBindTexture(GL_TEXTURE_2D, t.name);
            // GL's default minifying filter expects mipmaps. Only level 0 is uploaded, so without
            // this line the texture would be incomplete.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, s.pictureWidth, s.pictureHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         t.pixels.data());
        }
        // ImGui passes the id through untouched, and its OpenGL renderer casts it back to the GL
        // name.
        return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.name));
    }

private:
    struct Tex
    {
        GLuint name = 0;
        std::vector<uint8_t> pixels;
    };
    WndWindow* m_Window = nullptr;
    SDL_Window* m_Sdl = nullptr;
    SDL_GLContext m_Gl = nullptr;
    ImGuiContext* m_Context = nullptr;
    ImGuiContext* m_Previous = nullptr;
    std::map<int32_t, Tex> m_Textures;
};

// The items of a combo or list box, one selectable line each; a click selects that item.
void SelectableItems(Dialog& dlg, const Dialog::ControlState& s, std::function<void()>& action)
{
    // The action runs after the frame, so it captures id and index by value and not s, which
    // refers into the dialog's own list.
    const int32_t id = s.control.id;
    for (size_t k = 0; k < s.items.size(); ++k)
    {
        // The index as ID keeps items with equal text apart.
        ImGui::PushID(static_cast<int>(k));
        // A multi-select list marks items by their own flags; the others compare with the one
        // selection, where a negative value marks none.
        const bool marked = (s.control.style & DLG_MULTI_SELECT) ? s.items[k].selected
                                                                 : static_cast<int32_t>(k) == s.selection;
        if (ImGui::Selectable(s.items[k].text.c_str(), marked))
        {
            const int32_t index = static_cast<int32_t>(k);
            action = [&dlg, id, index] { dlg.UserSelect(id, index); };
        }
        ImGui::PopID();
    }
}

// Draws a dialog's controls with their top left at `origin` (window pixels); answers the user's
// action of this frame, to run after the frame is built.
std::function<void()> DrawControls(Dialog& dlg, Session& session, ImVec2 origin, bool child = false)
{
    // One action is kept per frame; a later control that reports one replaces an earlier one.
    std::function<void()> action;
    // Child pages add to the same maps, so only the top dialog clears them; a child doing so would
    // wipe its parent's entries.
    if (!child)
    {
        g_Test.rects.clear();
        g_Test.labels.clear();
    }
    const auto& controls = dlg.Controls();
    for (size_t i = 0; i < controls.size(); ++i)
    {
        const Dialog::ControlState& s = controls[i];
        // A hidden control gets no label or rectangle, so the test lookups answer false for it.
        if (!s.shown)
            continue;
        const DlgControl& c = s.control;
        const int32_t id = c.id;
        const ImVec2 size(static_cast<float>(c.width), static_cast<float>(c.height));
        const std::string label = dlg_ShownText(c.text);
        // Each control is placed by its template coordinates and not by ImGui's layout flow. On a
        // sheet the origin is (0, 28), so a control at (10, 20) is drawn at (10, 48).
        ImGui::SetCursorPos(ImVec2(origin.x + static_cast<float>(c.x), origin.y + static_cast<float>(c.y)));
        // The index as ID separates controls with equal labels, and lets the edits, combos, lists
        // and sliders share fixed names such as "##edit".
        ImGui::PushID(static_cast<int>(i));
        ImGui::BeginDisabled(!s.enabled);
        switch (c.kind)
        {
        case DlgControlKind::Button:
            g_Test.labels[id] = label;
            if (ImGui::Button(label.c_str(), size))
                action = [&dlg, id] { dlg.UserClick(id); };
            break;
        case DlgControlKind::CheckBox:
        {
            // v only takes ImGui's flip and is then dropped. UserClick leaves the change to the
            // dialog, and the next frame draws what the dialog holds.
            bool v = s.checked;
            g_Test.labels[id] = label;
            if (ImGui::Checkbox(label.c_str(), &v))
                action = [&dlg, id] { dlg.UserClick(id); };
            break;
        }
        case DlgControlKind::Radio:
            g_Test.labels[id] = label;
            if (ImGui::RadioButton(label.c_str(), s.checked))
                action = [&dlg, id] { dlg.UserClick(id); };
            break;
        case DlgControlKind::Static:
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + size.x);
            g_Test.labels[id] = label;
            ImGui::TextUnformatted(label.c_str());
            ImGui::PopTextWrapPos();
            break;
        case DlgControlKind::Edit:
        {
            // Filled anew from the dialog each frame; while a field is being edited, ImGui works
            // on its own copy of the text.
            char buffer[1024];
            std::snprintf(buffer, sizeof(buffer), "%s", c.text.c_str());
            ImGui::SetNextItemWidth(size.x);
            const ImGuiInputTextFlags flags = (c.style & DLG_READ_ONLY) ? ImGuiInputTextFlags_ReadOnly : 0;
            // True in a frame where the text changed; the whole text is then sent, copied out
            // because buffer is gone when the action runs. Otherwise a field that has just become
            // active reports the focus, unless an earlier control already has an action.
            if (ImGui::InputText("##edit", buffer, sizeof(buffer), flags))
            {
                std::string text = buffer;
                action = [&dlg, id, text] { dlg.UserType(id, text); };
            }
            else if (ImGui::IsItemActivated() && !action)
                action = [&dlg, id] { dlg.UserFocus(id); };
            break;
        }
        case DlgControlKind::ComboBox:
        {
            ImGui::SetNextItemWidth(size.x);
            // A negative selection shows an empty preview; any other must be a valid index into
            // items.
            const std::string preview = s.selection >= 0 ? s.items[static_cast<size_t>(s.selection)].text : "";
            // True only while the list is dropped down, and EndCombo may be called only in that
            // case.
            if (ImGui::BeginCombo("##combo", preview.c_str()))
            {
                SelectableItems(dlg, s, action);
                ImGui::EndCombo();
            }
            break;
        }
        case DlgControlKind::ListBox:
            if (ImGui::BeginListBox("##list", size))
            {
                SelectableItems(dlg, s, action);
                ImGui::EndListBox();
            }
            break;
        case DlgControlKind::TrackBar:
        {
            // The slider works on a copy and reports a move only when the position differs. The
            // empty format hides the number, and AlwaysClamp holds a typed-in value to the range
            // too.
            int v = s.pos;
            ImGui::SetNextItemWidth(size.x);
            if (ImGui::SliderInt("##track", &v, s.rangeMin, s.rangeMax, "", ImGuiSliderFlags_AlwaysClamp) &&
                v != s.pos)
                action = [&dlg, id, v] { dlg.UserMoveTrack(id, v); };
            break;
        }
        case DlgControlKind::Picture:
            // Without pixels a Dummy of the same size takes the place, so the rectangle read below
            // is this control's and not that of the item before it.
            if (!s.picture.empty())
                ImGui::Image(session.Texture(id, s), size);
            else
                ImGui::Dummy(size);
            break;
        }
        ImGui::EndDisabled();
        ImGui::PopID();
        // ImGui answers for the item submitted last, so this has to come before the next control
        // is drawn. The ImGui window sits at (0, 0), which makes these the coordinates that
        // dlg_ImGuiSetMouse takes.
        const ImVec2 lo = ImGui::GetItemRectMin();
        const ImVec2 hi = ImGui::GetItemRectMax();
        g_Test.rects[id] = ImVec4(lo.x, lo.y, hi.x - lo.x, hi.y - lo.y);
    }
    for (const Dialog::Child& c : dlg.Children())
        if (c.dlg->IsVisible())
        {
            // The child's address as ID keeps its control indices apart from the parent's, which
            // also start at 0. Its origin adds to the parent's, and an action of the child
            // replaces the parent's.
            ImGui::PushID(c.dlg);
            if (auto a = DrawControls(*c.dlg, session, ImVec2(origin.x + float(c.x), origin.y + float(c.y)), true))
                action = a;
            ImGui::PopID();
        }
    return action;
}

// Events for every open session, routed by window; `ask` hears what each asks of its dialog.
void PollEvents(const std::vector<Session*>& sessions, const std::function<void(size_t, Session::Ask)>& ask)
{
    // A quit signal closes every dialog open, as the close box would.
    if (sys_TakeQuitSignal())
        for (size_t i = 0; i < sessions.size(); ++i)
            ask(i, Session::Ask::Close);
    // This drains the whole SDL queue. An event for a window that is not in sessions is dropped,
    // so modeless dialogs get no input while a modal loop runs.
    SDL_Event e;
    while (SDL_PollEvent(&e))
        for (size_t i = 0; i < sessions.size(); ++i)
            if (const Session::Ask a = sessions[i]->Feed(e); a != Session::Ask::Nothing)
                ask(i, a);
}

// What the user asked by key or close box, applied to the dialog after the frame.
void Answer(Dialog& dlg, Session::Ask ask)
{
    if (ask == Session::Ask::Close)
        dlg.UserClose();
    else if (ask == Session::Ask::DefaultButton)
        for (const Dialog::ControlState& s : dlg.Controls())
            if (s.control.kind == DlgControlKind::Button && (s.control.style & DLG_DEFAULT_BUTTON))
            {
                // Only the first default button is clicked. The loop stops right after, since the
                // handler may have changed the list being walked.
                dlg.UserClick(s.control.id);
                break;
            }
}

// RunModal and RunSheet hold their Session as a local and loop until the end; modeless dialogs
// keep theirs in m_Modeless and get one frame per Pump.
class ImGuiBackend : public DialogBackend
{
public:
    const char* GetName() const override { return "imgui"; }

    bool RunModal(Dialog& dlg) override
    {
        // With no one to answer, the dialog answers as Return would, else as Escape.
        if (Unattended())
        {
            Answer(dlg, Session::Ask::DefaultButton);
            if (!dlg.IsEnded())
                Answer(dlg, Session::Ask::Close);
            return true;
        }
        // As a local it takes the window down on each way out, a failed Create included.
        Session session;
        if (!session.Create(dlg.GetTitle(), dlg.Template().width, dlg.Template().height))
            return false;
        uint64_t last = SDL_GetTicks64();
        for (int32_t frame = 0; !dlg.IsEnded(); ++frame)
        {
            const uint64_t now = SDL_GetTicks64();
            // Timers run before drawing and may end the dialog, hence the second IsEnded test,
            // which saves a frame of a finished dialog.
            dlg.AdvanceTime(static_cast<int64_t>(now - last), false);
            last = now;
            if (dlg.IsEnded())
                break;
            Session::Ask asked = Session::Ask::Nothing;
            // The request is only noted here and answered after the frame; if several arrive at
            // once, the last one counts.
            PollEvents({&session}, [&](size_t, Session::Ask a) { asked = a; });
            std::function<void()> action;
            session.Frame([&] { action = DrawControls(dlg, session, ImVec2(0, 0)); }, &dlg, nullptr, frame);
            // The control's action goes first, so a change made in this frame has reached the
            // dialog before the default button or the close box is answered.
            if (action)
                action();
            Answer(dlg, asked);
            // Without vertical sync this pause is what keeps the loop from taking a whole
            // processor.
            if (!g_Test.hook)
                SDL_Delay(10);
        }
        return true;
    }

    bool RunSheet(DlgSheet& sheet) override
    {
        // The tallest page sets the height, with 200 as the least, and the width is at least 320:
        // pages up to 200 high give 200 + 28 + 40 = 268.
        int32_t height = 200;
        for (size_t i = 0; i < sheet.GetPageCount(); ++i)
            height = std::max(height, sheet.Page(i).Template().height);
        height += static_cast<int>(TAB_HEIGHT + SHEET_BUTTONS_HEIGHT);
        int32_t width = std::max(320, sheet.GetWidth());
        Session session;
        if (!session.Create(sheet.GetTitle(), width, height))
            return false;
        // The sheet's place and width as its pages set them, followed while it runs.
        int32_t placedX = INT32_MIN, placedY = INT32_MIN;
        // Calls SDL only when the sheet's own values change, so a window the user has dragged is
        // not pulled back each frame. The INT32_MIN start values make the first position count as
        // a change.
        const auto follow = [&] {
            const int32_t w = std::max(320, sheet.GetWidth());
            if (w != width)
            {
                width = w;
                SDL_SetWindowSize(session.Sdl(), width, height);
            }
            if (sheet.HasPosition() && (sheet.GetX() != placedX || sheet.GetY() != placedY))
            {
                placedX = sheet.GetX();
                placedY = sheet.GetY();
                SDL_SetWindowPosition(session.Sdl(), placedX, placedY);
            }
        };
        uint64_t last = SDL_GetTicks64();
        for (int32_t frame = 0; !sheet.IsEnded(); ++frame)
        {
            follow();
            const uint64_t now = SDL_GetTicks64();
            sheet.AdvanceTime(static_cast<int64_t>(now - last), false);
            last = now;
            if (sheet.IsEnded())
                break;
            bool closing = false;
            // Once set, closing stays set, so a later event cannot cancel it. Return is not acted
            // on for a sheet.
            PollEvents({&session}, [&](size_t, Session::Ask a) { closing = closing || a == Session::Ask::Close; });
            std::function<void()> action;
            // Fixed before the frame is built; a tab click takes effect only afterwards, so the
            // hook gets the page that was drawn.
            Dialog* shown = sheet.GetPageCount() ? &sheet.Page(sheet.GetCurrent()) : nullptr;
            session.Frame(
                [&] {
                    // The tabs are a row of buttons, the current one lit: under X the tab items lost
                    // real pointer clicks, where a button takes a press and a release over it.
                    const ImGuiStyle& style = ImGui::GetStyle();
                    for (size_t i = 0; i < sheet.GetPageCount(); ++i)
                    {
                        // Keeps tabs with equal titles apart.
                        ImGui::PushID(static_cast<int>(i));
                        if (i > 0)
                            ImGui::SameLine(0.0f, 2.0f);
                        else
                            ImGui::SetCursorPos(ImVec2(2.0f, 2.0f));
                        const bool current = i == sheet.GetCurrent();
                        ImGui::PushStyleColor(ImGuiCol_Button, style.Colors[current ? ImGuiCol_TabActive : ImGuiCol_Tab]);
                        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, style.Colors[ImGuiCol_TabHovered]);
                        // The button is 28 - 6 = 22 high from y = 2, so it ends at 24, above the
                        // page that starts at 28. A click on the current tab does nothing.
                        if (ImGui::Button(dlg_ShownText(sheet.Page(i).GetTitle()).c_str(), ImVec2(0, TAB_HEIGHT - 6)) &&
                            !current)
                            action = [&sheet, i] { sheet.UserSelectPage(i); };
                        ImGui::PopStyleColor(2);
                        ImGui::PopID();
                    }
                    if (shown)
                        if (auto a = DrawControls(*shown, session, ImVec2(0, TAB_HEIGHT)))
                            action = a;
                    const ImVec2 display = ImGui::GetIO().DisplaySize;
                    // Measured from the bottom right, so the buttons follow a change of width. In
                    // a window of 320 by 268, OK starts at (140, 236) and ends at y = 260.
                    ImGui::SetCursorPos(ImVec2(display.x - 180, display.y - SHEET_BUTTONS_HEIGHT + 8));
                    if (ImGui::Button("OK", ImVec2(80, 24)))
                        action = [&sheet] { sheet.UserOk(); };
                    ImGui::SameLine();
                    if (ImGui::Button("Cancel", ImVec2(80, 24)))
                        action = [&sheet] { sheet.UserCancel(); };
                },
                shown, &sheet, frame);
            if (action)
                action();
            // Comes after the action, so a page's last change is applied before the sheet is
            // cancelled.
            if (closing)
                sheet.UserCancel();
            if (!g_Test.hook)
                SDL_Delay(10);
        }
        return true;
    }

    bool Open(Dialog& dlg) override
    {
        auto session = std::make_unique<Session>();
        if (!session->Create(dlg.GetTitle(), dlg.Template().width, dlg.Template().height))
            return false;
        // The unique_ptr keeps the Session at one address while the vector grows. A Session frees
        // its handles in its destructor, so a copy would free them twice.
        m_Modeless.push_back(Modeless{&dlg, std::move(session), 0});
        return true;
    }

    void Close(Dialog& dlg) override
    {
        for (auto it = m_Modeless.begin(); it != m_Modeless.end(); ++it)
            if (it->dlg == &dlg)
            {
                // Erasing the entry destroys its Session and window. It also invalidates the
                // iterator, hence the return at once.
                m_Modeless.erase(it);
                return;
            }
    }

    void Pump() override
    {
        // Built in the order of m_Modeless, so the index that PollEvents reports finds the
        // matching dialog.
        std::vector<Session*> sessions;
        for (Modeless& m : m_Modeless)
            sessions.push_back(m.session.get());
        // Requests are kept by dialog and not by index, because the handlers run below may open or
        // close dialogs and shift the list.
        std::vector<std::pair<Dialog*, Session::Ask>> asked;
        PollEvents(sessions, [&](size_t i, Session::Ask a) { asked.emplace_back(m_Modeless[i].dlg, a); });
        std::vector<std::function<void()>> actions;
        for (Modeless& m : m_Modeless)
        {
            Dialog& dlg = *m.dlg;
            Session& session = *m.session;
            // Draws all windows before any handler runs; each adds one entry to actions, empty if
            // the user did nothing.
            session.Frame([&] { actions.push_back(DrawControls(dlg, session, ImVec2(0, 0))); }, &dlg, nullptr,
                          m.frame++);
        }
        // A handler may close its own dialog; the list is not touched again after the first action.
        for (auto& a : actions)
            if (a)
                a();
        for (auto& [d, a] : asked)
            Answer(*d, a);
    }

    void GetWorkArea(int32_t& x, int32_t& y, int32_t& width, int32_t& height) override
    {
        SDL_Rect r{0, 0, 1024, 768};
        // Before SDL's video is started, or when the query fails, the answer is 1024 by 768 at (0,
        // 0). The rectangle is set again in case the failed call wrote to it.
        if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_GetDisplayUsableBounds(0, &r) != 0)
            r = SDL_Rect{0, 0, 1024, 768};
        x = r.x;
        y = r.y;
        width = r.w;
        height = r.h;
    }

private:
    // Headless, unless a test drives the frames.
    static bool Unattended() { return sys_IsHeadless() && !g_Test.hook; }

    struct Modeless
    {
        // Not owned: the dialog has to stay alive until Close removes this entry.
        Dialog* dlg;
        std::unique_ptr<Session> session;
        int32_t frame;
    };
    std::vector<Modeless> m_Modeless;
};
} // namespace

// Built at the first call and shared by all callers, who must not delete it. It holds the sessions
// of the open modeless dialogs.
DialogBackend* dlg_ImGuiBackend()
{
    static ImGuiBackend backend;
    return &backend;
}

// An empty hook goes back to normal running, with the pause between frames.
void dlg_ImGuiSetFrameHook(DlgFrameHook hook) { g_Test.hook = std::move(hook); }

// Works only from inside the frame hook; elsewhere it answers false and leaves the outputs alone.
// The result is 4 bytes a pixel, top row first.
bool dlg_ImGuiReadPixels(std::vector<uint8_t>& rgba, int32_t& width, int32_t& height)
{
    if (!g_Test.inFrame)
        return false;
    SDL_Window* sdl = SDL_GL_GetCurrentWindow();
    if (!sdl)
        return false;
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(sdl, &w, &h);
    std::vector<uint8_t> bottomUp(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The frame has not been swapped yet, so it is still in the back buffer.
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    const size_t row = static_cast<size_t>(w) * 4;
    rgba.resize(bottomUp.size());
    // GL delivers the bottom row first, so the rows are turned over: with h = 3, output row 0
    // comes from row 2.
    for (int y = 0; y < h; ++y)
        std::memcpy(rgba.data() + static_cast<size_t>(y) * row, bottomUp.data() + static_cast<size_t>(h - 1 - y) * row,
                    row);
    width = w;
    height = h;
    return true;
}

// The values hold for each later frame until the next call, so a click takes one frame with
// leftDown true and a later one with it false. With active false the real pointer counts again.
void dlg_ImGuiSetMouse(bool active, float x, float y, bool leftDown)
{
    g_Test.mouseActive = active;
    g_Test.mouseX = x;
    g_Test.mouseY = y;
    g_Test.mouseDown = leftDown;
}

// Only buttons, check boxes, radio buttons and statics leave a label; other kinds, hidden controls
// and unknown ids answer false.
bool dlg_ImGuiControlLabel(int32_t id, std::string& label)
{
    auto it = g_Test.labels.find(id);
    if (it == g_Test.labels.end())
        return false;
    label = it->second;
    return true;
}

// Gives the place from the latest drawing, so it answers false until a frame has shown the
// control. With several modeless dialogs open, only the one drawn last can be asked.
bool dlg_ImGuiControlRect(int32_t id, float& x, float& y, float& width, float& height)
{
    auto it = g_Test.rects.find(id);
    if (it == g_Test.rects.end())
        return false;
    x = it->second.x;
    y = it->second.y;
    width = it->second.z;
    height = it->second.w;
    return true;
}
