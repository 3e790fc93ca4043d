// gatesim-choose: the desktop's open-file dialog for gatesim, in a process of its own so that
// nothing of GTK runs in gatesim. Prints the chosen file's absolute path; the exit status tells
// the rest.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "gatesim/version.h"
#include "platform/desktop/chooser_status.h"

namespace {

bool SessionBusExists() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return false;
    std::string socket = std::string(runtime) + "/bus";
    struct stat status {};
    return ::stat(socket.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

// The caller's environment must not load modules, turn on debug output or the accessibility bus.
void PrepareEnvironment() {
    ::setenv("NO_AT_BRIDGE", "1", 1);
    for (const char* name : {"GTK_MODULES", "GTK3_MODULES", "G_MESSAGES_DEBUG", "G_DEBUG"})
        ::unsetenv(name);
    if (!SessionBusExists()) {
        ::setenv("GSETTINGS_BACKEND", "memory", 1);
        // Without an address GLib autolaunches a bus daemon that outlives this process; this one
        // fails at once instead.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null", 1);
    }
}

void DropMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

GLogWriterOutput DropStructuredMessage(GLogLevelFlags, const GLogField*, gsize, gpointer) {
    return G_LOG_WRITER_HANDLED;
}

void DropText(const gchar*) {}

// Xlib and other libraries write to standard error past GLib's handlers.
void SilenceEverything() {
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    g_log_set_writer_func(DropStructuredMessage, nullptr, nullptr);
    g_log_set_default_handler(DropMessage, nullptr);
    g_set_print_handler(DropText);
    g_set_printerr_handler(DropText);
}

// A portal that cannot be reached answers as if its window had been closed; only whether a window
// of ours appeared tells the two apart.
bool windowShown = false;

gboolean NoteWindowShown(GSignalInvocationHint*, guint, const GValue* parameters, gpointer) {
    if (GTK_IS_WINDOW(g_value_get_object(&parameters[0]))) windowShown = true;
    return TRUE;
}

std::optional<std::string> ChosenFile(gint response, GtkFileChooser* chooser) {
    if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
    gchar* name = gtk_file_chooser_get_filename(chooser);
    // Only a local file can be opened by gatesim.
    if (name == nullptr) return std::nullopt;
    std::string path(name);
    g_free(name);
    return path;
}

// Left alone, GTK opens on the recently used files rather than where the program was started.
void OpenOnCurrentFolder(GtkFileChooser* chooser) {
    gchar* folder = g_get_current_dir();
    gtk_file_chooser_set_current_folder(chooser, folder);
    g_free(folder);
}

// The native chooser, or, when it answered without showing anything (a portal it could not reach),
// GTK's own dialog.
std::optional<std::string> ShowChooser() {
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    OpenOnCurrentFolder(GTK_FILE_CHOOSER(native));
    g_type_class_ref(GTK_TYPE_WINDOW);
    g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, NoteWindowShown,
                               nullptr, nullptr);
    gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(native));
    std::optional<std::string> chosen = ChosenFile(response, GTK_FILE_CHOOSER(native));
    bool fallBack = response == GTK_RESPONSE_DELETE_EVENT && !windowShown;
    g_object_unref(native);
    if (!fallBack) return chosen;

    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, g_dgettext("gtk30", "_Cancel"),
        GTK_RESPONSE_CANCEL, g_dgettext("gtk30", "_Open"), GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    OpenOnCurrentFolder(GTK_FILE_CHOOSER(dialog));
    response = gtk_dialog_run(GTK_DIALOG(dialog));
    chosen = ChosenFile(response, GTK_FILE_CHOOSER(dialog));
    gtk_widget_destroy(dialog);
    return chosen;
}

bool WriteAll(const std::string& text) {
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t written = ::write(STDOUT_FILENO, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        left -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        return WriteAll("gatesim-choose " GATESIM_VERSION "\n") ? EXIT_SUCCESS : EXIT_FAILURE;
    // A dialog whose program has gone must not stay on the screen.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    SilenceEverything();
    PrepareEnvironment();
    if (!gtk_init_check(nullptr, nullptr)) return chooser_status::kNoDialog;

    std::optional<std::string> chosen = ShowChooser();
    if (!chosen) return chooser_status::kCancelled;
    return WriteAll(*chosen + "\n") ? chooser_status::kChosen : EXIT_FAILURE;
}
