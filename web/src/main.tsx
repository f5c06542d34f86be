import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { BrowserRouter } from 'react-router-dom';
import './index.css';
import { App } from './App/App';
import { AppUpdateProvider } from './components/notifications/AppUpdateProvider';
import { NotificationStack } from './components/notifications/NotificationStack';

const rootElement = document.getElementById('root');
if (rootElement) {
  createRoot(rootElement).render(
    <StrictMode>
      <BrowserRouter>
        <AppUpdateProvider>
          <App />
          <NotificationStack />
        </AppUpdateProvider>
      </BrowserRouter>
    </StrictMode>,
  );
}
