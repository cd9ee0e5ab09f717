// The main window's operations and its close request.
import { invoke, listen, type Unlisten } from "./bridge";

/** The attribute that marks the window's drag region (value "deep"). */
export const DRAG_REGION_ATTRIBUTE = "data-host-drag-region";

export const CLOSE_REQUESTED_EVENT = "host:close-requested";

export interface CloseRequestedEvent {
  preventDefault(): void;
}

export const appWindow = {
  minimize: () => invoke<null>("window.minimize"),
  toggleMaximize: () => invoke<null>("window.toggle_maximize"),
  isMaximized: () => invoke<boolean>("window.is_maximized"),
  /** Asks to close: the host raises the close request to the page. */
  close: () => invoke<null>("window.close"),
  /** Closes the window at once; the process then ends. */
  destroy: () => invoke<null>("window.destroy"),
  startDragging: () => invoke<null>("window.start_dragging"),

  /**
   * Calls the handler on every close request. Unless the handler prevents
   * it, the window is destroyed once the handler has finished.
   */
  onCloseRequested(
    handler: (event: CloseRequestedEvent) => void | Promise<void>,
  ): Promise<Unlisten> {
    return listen<null>(CLOSE_REQUESTED_EVENT, () => {
      let prevented = false;
      const event = { preventDefault: () => (prevented = true) };
      void Promise.resolve(handler(event)).then(() => {
        if (!prevented) void appWindow.destroy();
      });
    });
  },
};
