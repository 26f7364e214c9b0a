// The error message of a failed run, on a real (virtual) display. Run by
// run_message_box_test.sh in a Wine session of its own with DISPLAY set,
// since without a display Wine's message box returns at once.
#include <windows.h>

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/launcher/launcher_case.h"
#include "tests/launcher/run_expectations.h"

namespace {

const char kMessage[] =
    "Sorry, the installer was unable to start up. You may be out of hard drive space.";
const int kMessageTextId = 0xFFFF;

struct BoxSearch {
  DWORD processId;
  HWND found;
};

BOOL CALLBACK FindBoxOfProcess(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<BoxSearch*>(parameter);
  char caption[64] = "";
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  GetWindowTextA(window, caption, sizeof(caption));
  if (owner == search->processId && strcmp(caption, "Installer") == 0 && IsWindowVisible(window)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// The visible top-level window captioned "Installer" of that process, waited
// for within a bound; null when none appeared.
HWND WaitForMessageBox(DWORD processId) {
  for (DWORD start = GetTickCount(); GetTickCount() - start < 20000; Sleep(20)) {
    BoxSearch search = {processId, nullptr};
    EnumWindows(FindBoxOfProcess, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) return search.found;
  }
  return nullptr;
}

std::string ClassOf(HWND window) {
  char name[64] = "";
  GetClassNameA(window, name, sizeof(name));
  return name;
}

std::string TextOf(HWND window) {
  char text[512] = "";
  GetWindowTextA(window, text, sizeof(text));
  return text;
}

struct IconSearch {
  HWND found;
};

BOOL CALLBACK FindIconStatic(HWND child, LPARAM parameter) {
  if (ClassOf(child) == "Static" && (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
    reinterpret_cast<IconSearch*>(parameter)->found = child;
    return FALSE;
  }
  return TRUE;
}

// 32-bit pixels of a screen rectangle, top row first.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<DWORD> bits;
};

// Draws into a 32-bit top-down DIB section of the given size and reads it back.
template <class Paint>
Pixels Render(int width, int height, Paint paint) {
  Pixels pixels;
  pixels.width = width;
  pixels.height = height;
  BITMAPINFO info;
  memset(&info, 0, sizeof(info));
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap != nullptr) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    paint(memory, screen);
    GdiFlush();
    const DWORD* first = static_cast<const DWORD*>(bits);
    pixels.bits.assign(first, first + width * height);
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pixels;
}

Pixels CaptureScreen(const RECT& area) {
  return Render(area.right - area.left, area.bottom - area.top, [&](HDC memory, HDC screen) {
    BitBlt(memory, 0, 0, area.right - area.left, area.bottom - area.top, screen, area.left,
           area.top, SRCCOPY);
  });
}

Pixels CaptureWindow(HWND window) {
  RECT area;
  GetWindowRect(window, &area);
  return CaptureScreen(area);
}

// The box paints its controls at its own pace; this waits, within a bound,
// until `drawn` holds for what the screen shows of `window`.
template <class Condition>
bool WaitUntilShown(HWND window, Condition drawn) {
  for (DWORD start = GetTickCount(); GetTickCount() - start < 10000; Sleep(20)) {
    Pixels pixels = CaptureWindow(window);
    if (!pixels.bits.empty() && drawn(pixels)) return true;
  }
  return false;
}

bool HasInk(const Pixels& pixels) {
  for (DWORD pixel : pixels.bits) {
    if (pixel != pixels.bits[0]) return true;
  }
  return false;
}

// The system's error icon drawn as an icon static draws it: over its
// background, stretched to the control.
Pixels DrawErrorIcon(int width, int height, DWORD background) {
  return Render(width, height, [&](HDC memory, HDC) {
    RECT all = {0, 0, width, height};
    // DIB pixels are 0x00RRGGBB; a COLORREF is 0x00BBGGRR.
    COLORREF color = RGB((background >> 16) & 0xFF, (background >> 8) & 0xFF, background & 0xFF);
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(memory, &all, brush);
    DeleteObject(brush);
    DrawIconEx(memory, 0, 0, LoadIconA(nullptr, IDI_ERROR), width, height, 0, nullptr, DI_NORMAL);
  });
}

// Writes the pixels as a 32-bit bottom-up BMP file.
bool SaveBitmap(const std::string& path, const Pixels& pixels) {
  BITMAPFILEHEADER file;
  BITMAPINFOHEADER header;
  memset(&file, 0, sizeof(file));
  memset(&header, 0, sizeof(header));
  DWORD imageSize = static_cast<DWORD>(pixels.bits.size() * 4);
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof(file) + sizeof(header);
  file.bfSize = file.bfOffBits + imageSize;
  header.biSize = sizeof(header);
  header.biWidth = pixels.width;
  header.biHeight = pixels.height;
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = BI_RGB;
  header.biSizeImage = imageSize;
  Bytes bytes(reinterpret_cast<const unsigned char*>(&file),
              reinterpret_cast<const unsigned char*>(&file) + sizeof(file));
  bytes.insert(bytes.end(), reinterpret_cast<const unsigned char*>(&header),
               reinterpret_cast<const unsigned char*>(&header) + sizeof(header));
  for (int row = pixels.height - 1; row >= 0; --row) {
    const auto* line = reinterpret_cast<const unsigned char*>(&pixels.bits[row * pixels.width]);
    bytes.insert(bytes.end(), line, line + pixels.width * 4);
  }
  return WriteBytes(path, bytes);
}

std::string ScreenshotPath() {
  char path[MAX_PATH] = "";
  DWORD length = GetEnvironmentVariableA("MESSAGE_BOX_SCREENSHOT", path, sizeof(path));
  return length != 0 && length < sizeof(path) ? path : "";
}

// One launcher fails and shows the message; while it is open, a second copy
// of it leaves at once; once OK is clicked, the first exits with 0.
TEST(ErrorMessage, ShowsTheErrorAndHoldsOffOtherLaunchersUntilClosed) {
  ASSERT_FALSE(BuiltLauncherImage().empty()) << "LAUNCHER_IMAGE names no readable file";
  ASSERT_FALSE(ProbeInstallerImage().empty()) << "PROBE_INSTALLER names no readable file";
  LauncherCase failing;
  const TestEntry first = FileEntry("first.dll", PatternBytes(1000, 1));
  ASSERT_TRUE(failing.WriteLauncher(
      {first, CorruptEntry("second.dll", PatternBytes(500, 7)), FileEntry("Setup.exe", ProbeInstallerImage())}));
  ProcessTree tree;
  ASSERT_TRUE(failing.Start(tree, "x"));

  HWND box = WaitForMessageBox(tree.ProcessId());
  ASSERT_NE(nullptr, box) << "no message box appeared";
  EXPECT_EQ("#32770", ClassOf(box));
  EXPECT_EQ(kMessage, TextOf(GetDlgItem(box, kMessageTextId)));
  HWND ok = GetDlgItem(box, IDOK);
  ASSERT_NE(nullptr, ok);
  EXPECT_EQ("OK", TextOf(ok));
  for (int other : {IDCANCEL, IDYES, IDNO, IDRETRY, IDABORT, IDIGNORE}) {
    EXPECT_EQ(nullptr, GetDlgItem(box, other)) << "button " << other;
  }

  IconSearch icon = {nullptr};
  EnumChildWindows(box, FindIconStatic, reinterpret_cast<LPARAM>(&icon));
  ASSERT_NE(nullptr, icon.found) << "no icon shown";
  EXPECT_TRUE(IsWindowVisible(icon.found));
  EXPECT_NE(nullptr, reinterpret_cast<HICON>(SendMessageA(icon.found, STM_GETICON, 0, 0)));
  // The corner of the icon's square is transparent, so it shows the background.
  EXPECT_TRUE(WaitUntilShown(icon.found, [](const Pixels& shown) {
    return shown.bits == DrawErrorIcon(shown.width, shown.height, shown.bits[0]).bits;
  })) << "the icon shown is not the error icon";
  EXPECT_TRUE(WaitUntilShown(GetDlgItem(box, kMessageTextId), HasInk)) << "no text drawn";

  std::string screenshot = ScreenshotPath();
  if (!screenshot.empty()) {
    EXPECT_TRUE(SaveBitmap(screenshot, CaptureWindow(box))) << screenshot;
  }

  // The guard lives on while the message is shown: a second copy of the
  // same launcher leaves at once, wherever its file lies; another product
  // runs.
  LauncherCase second;
  ASSERT_TRUE(second.WriteLauncherBytes(ReadBytes(failing.LauncherPath())));
  ASSERT_TRUE(EndedCleanly(second.Run("x")));
  EXPECT_TRUE(second.ItemsInTemp().empty());
  EXPECT_TRUE(second.Queued().empty());
  EXPECT_TRUE(second.Records().empty());
  LauncherCase other;
  ASSERT_TRUE(other.WriteLauncher({FileEntry("Setup.exe", ProbeInstallerImage())}));
  ASSERT_TRUE(EndedCleanly(other.Run("x")));
  EXPECT_EQ(1u, other.Records().size());
  EXPECT_TRUE(IsWindow(box));

  SendMessageA(ok, BM_CLICK, 0, 0);
  ASSERT_TRUE(EndedCleanly(tree.Wait())) << "once OK was clicked";
  EXPECT_TRUE(failing.Records().empty());
  std::string scratch = failing.ScratchDirectory();
  ASSERT_FALSE(scratch.empty());
  EXPECT_EQ(first.content, ReadBytes(scratch + "first.dll"));
  EXPECT_EQ(QueueOfRun(scratch, {"first.dll"}), failing.Queued());
}

// Every file written, but the installer does not start: the same message.
TEST(ErrorMessage, ShowsTheErrorWhenTheInstallerCannotStart) {
  ASSERT_FALSE(BuiltLauncherImage().empty()) << "LAUNCHER_IMAGE names no readable file";
  LauncherCase launcher;
  ASSERT_TRUE(launcher.WriteLauncher({FileEntry("Installer.exe", ToBytes("not a program"))}));
  ProcessTree tree;
  ASSERT_TRUE(launcher.Start(tree, "x"));

  HWND box = WaitForMessageBox(tree.ProcessId());
  ASSERT_NE(nullptr, box) << "no message box appeared";
  EXPECT_EQ(kMessage, TextOf(GetDlgItem(box, kMessageTextId)));
  SendMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  ASSERT_TRUE(EndedCleanly(tree.Wait())) << "once OK was clicked";
  std::string scratch = launcher.ScratchDirectory();
  ASSERT_FALSE(scratch.empty());
  EXPECT_EQ(QueueOfRun(scratch, {"Installer.exe"}), launcher.Queued());
}

}  // namespace
