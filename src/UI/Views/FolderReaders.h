// The threads that read folders for the views: the Files pane's listings and
// the folder tree's listings and subfolder checks.
//
// Reading a folder blocks for as long as its disk or mount takes (a disk
// spinning up, a network share that stopped answering). These reads get a
// pool of their own with a fixed number of threads, whatever the number of
// cores: a folder that hangs holds one thread while the next folder the user
// opens is read on another. On the global pool, sized by the cores, one hung
// mount on a one- or two-core machine held every later listing back.
#pragma once

class QThreadPool;

namespace UI::Views {

// The pool, made on first use; the application object owns it (and waits
// for its readers when it goes). User-interface thread only.
QThreadPool& folderReaders();

} // namespace UI::Views
