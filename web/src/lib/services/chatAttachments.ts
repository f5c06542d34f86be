import { bridge } from '../bridge';

/** The files the user picks in the desktop's file dialog to attach to a prompt. */
export const pickChatAttachments = () => bridge.pickChatAttachments();
