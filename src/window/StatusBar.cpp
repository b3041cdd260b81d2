/*
 * Replaces one context's message in the status bar, at once or by a task posted with its own
 * copies of both strings.
 */
#include "src/window/StatusBar.hpp"

#include "src/window/BuilderLookup.hpp"
#include "src/window/GuiPost.hpp"

namespace gzell {

void setStatusText(GtkBuilder* builder, const std::string& context, const std::string& text) {
  GtkStatusbar* bar = lookupObject(builder, statusbarCast, "statusbar");
  if (!inLiveWindow(GTK_WIDGET(bar))) return;
  const guint contextId = gtk_statusbar_get_context_id(bar, context.c_str());
  // Popping a context that has no message does nothing, so the first text needs no special case.
  gtk_statusbar_pop(bar, contextId);
  gtk_statusbar_push(bar, contextId, text.c_str());
}

// The builder is captured as a bare pointer and must outlive the posted task.
void postStatusText(GtkBuilder* builder, const std::string& context, const std::string& text) {
  postIdle([builder, context, text] { setStatusText(builder, context, text); });
}

}  // namespace gzell
