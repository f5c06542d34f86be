import { Navigate, Route, Routes, useLocation, useParams } from 'react-router-dom';
import { AutomationCenter } from '../pages/automation/AutomationCenter';
import { JobEditor } from '../pages/automation/JobEditor';
import { WorkflowEditor } from '../pages/automation/WorkflowEditor';
import { WorkflowsPage } from '../pages/automation/WorkflowsPage';
import { ModelChatPage } from '../pages/model-chat/ModelChatPage';
import { GeneralSettings } from '../pages/settings/GeneralSettings';
import { ProviderEditor } from '../pages/settings/ProviderEditor';
import { ProviderList } from '../pages/settings/ProviderList';
import { SessionManagement } from '../pages/settings/SessionManagement';
import { SettingsShell } from '../pages/settings/SettingsShell';
import { TerminalPage } from '../pages/TerminalPage/TerminalPage';
import { MainLayout } from './MainLayout';
import { agentsSettingsTarget, providerSettingsTarget } from './redirects';

function AgentsRedirect() {
  const { search } = useLocation();
  return <Navigate replace to={agentsSettingsTarget(search)} />;
}

function ProvidersRedirect() {
  const { search } = useLocation();
  const { serviceType, providerId } = useParams();
  return <Navigate replace to={providerSettingsTarget(search, serviceType, providerId)} />;
}

/** The route tree; there is no catch-all, so an unknown address shows nothing. */
export function AppRoutes() {
  return (
    <Routes>
      <Route path="/settings" element={<SettingsShell />}>
        <Route path="general" element={<GeneralSettings />} />
        <Route path="model-providers" element={<ProviderList />} />
        <Route path="model-providers/new" element={<ProviderEditor />} />
        <Route path="model-providers/:serviceType/:providerId" element={<ProviderEditor />} />
        <Route path="session-management" element={<SessionManagement />} />
      </Route>
      <Route path="/settings/agents" element={<AgentsRedirect />} />
      <Route path="/model-providers" element={<ProvidersRedirect />} />
      <Route path="/model-providers/new" element={<ProvidersRedirect />} />
      <Route path="/model-providers/:serviceType/:providerId" element={<ProvidersRedirect />} />
      <Route element={<MainLayout />}>
        <Route path="/" element={<Navigate replace to="/terminal" />} />
        <Route path="/terminal" element={<TerminalPage />} />
        <Route path="/model-chat" element={<ModelChatPage />} />
        <Route path="/automation" element={<AutomationCenter />} />
        <Route path="/automation/workflows" element={<WorkflowsPage />} />
        <Route path="/automation/workflows/new" element={<WorkflowEditor />} />
        <Route path="/automation/workflows/:workflowId" element={<WorkflowEditor />} />
        <Route path="/automation/new" element={<JobEditor />} />
        <Route path="/automation/jobs/new" element={<JobEditor />} />
        <Route path="/automation/jobs/:jobId" element={<JobEditor />} />
      </Route>
    </Routes>
  );
}
