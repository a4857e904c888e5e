#pragma once

// Makes SIGINT and SIGTERM remove the files being written under temporary
// names (utility::io::PendingFile) before the process ends as the signal
// ends it by default, so that its exit status still tells the signal.
void remove_pending_files_on_interrupt();
