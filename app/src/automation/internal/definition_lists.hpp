#pragma once
// The job and workflow lists as their commands and cron passes change them.

#include "automation/internal/list_commands.hpp"
#include "automation/internal/store_parts.hpp"
#include "automation/job_commands.hpp"
#include "automation/store_files.hpp"
#include "automation/workflow_commands.hpp"

namespace quarrow::automation {

inline const StoredList<AutomationJobList, AutomationJob> kJobList{&AutomationJobList::jobs,
                                                                   &save_automation_jobs, kJobNotFound};
inline const StoredList<AutomationWorkflowList, AutomationWorkflow> kWorkflowList{
    &AutomationWorkflowList::workflows, &save_automation_workflows, kWorkflowNotFound};

}  // namespace quarrow::automation
