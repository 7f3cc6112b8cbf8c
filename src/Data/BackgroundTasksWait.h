// How long a suspension of the data layer's background tasks waits for the
// thumbnail readers to finish their jobs (DataManager::suspendBackgroundTasks)
// before it goes on without them. Tests shorten it; the program keeps the
// default.
#pragma once

namespace Data::BackgroundTasksWait {

constexpr int DEFAULT_MS = 30000;

int getMs();
void setMs(int ms);

} // namespace Data::BackgroundTasksWait
