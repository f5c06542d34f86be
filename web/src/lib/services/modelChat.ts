import { bridge, type PageBridge } from '../bridge';

// What the model chat page sends to and hears from the native side.

export const readModelChatSettings = () => bridge.getSettings();

export const onModelChatStream = (listener: Parameters<PageBridge['onApiChatStream']>[0]) =>
  bridge.onApiChatStream(listener);

/** One request to a model provider; the answer carries the finished reply as `message`. */
export const sendModelChatRequest = (request: Parameters<PageBridge['sendApiChatMessage']>[0]) =>
  bridge.sendApiChatMessage(request);

export const saveReplyImage = (request: Parameters<PageBridge['saveGeneratedImageArtifact']>[0]) =>
  bridge.saveGeneratedImageArtifact(request);

export { pickChatAttachments } from './chatAttachments';
