import { RouteFrame } from '../../components/RouteFrame';

export function ModelChatPage() {
  return <RouteFrame name="model-chat" />;
}
