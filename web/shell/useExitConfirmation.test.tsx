import { cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "../host/fakeHost";
import { CLOSE_REQUESTED_EVENT } from "../host/window";
import { setLocale } from "../i18n";
import { useExitConfirmation } from "./useExitConfirmation";

function Owner() {
  useExitConfirmation();
  return null;
}

const flush = () => new Promise((r) => setTimeout(r, 0));

let host: FakeHost;
let answers: ((label: string) => void)[];
let messages: Record<string, unknown>[];

beforeEach(async () => {
  host = installFakeHost();
  answers = [];
  messages = [];
  host.on("dialog.message", (args) => {
    messages.push(args);
    return new Promise<string>((resolve) => answers.push(resolve));
  });
  host.on("window.destroy", () => null);
});
afterEach(() => {
  cleanup();
  host.restore();
  setLocale("en");
  vi.restoreAllMocks();
});

const destroyed = () => host.calls.filter((c) => c.cmd === "window.destroy").length;

async function mounted() {
  const view = render(<Owner />);
  await flush();
  expect(host.listenerCount(CLOSE_REQUESTED_EVENT)).toBe(1);
  return view;
}

async function requestClose() {
  host.emit(CLOSE_REQUESTED_EVENT, null);
  await flush();
}

describe("exit confirmation", () => {
  it("shows one dialog for two quick close requests and keeps the window on Cancel", async () => {
    await mounted();
    await requestClose();
    await requestClose();
    expect(messages).toHaveLength(1);
    expect(messages[0]).toEqual({
      message:
        "Are you sure you want to exit? All SSH sessions will be disconnected, and running tasks or file transfers may be interrupted.",
      title: "Exit Quarnel-Shell?",
      kind: "warning",
      okLabel: "Exit",
      cancelLabel: "Cancel",
    });
    answers[0]("Cancel");
    await flush();
    expect(destroyed()).toBe(0);

    await requestClose();
    expect(messages).toHaveLength(2);
    answers[1]("Exit");
    await flush();
    expect(destroyed()).toBe(1);
  });

  it("asks in the language current at the request and confirms on that OK label", async () => {
    await mounted();
    setLocale("zh");
    await requestClose();
    expect(messages[0]).toMatchObject({
      title: "确认退出 Quarnel-Shell？",
      okLabel: "退出",
      cancelLabel: "取消",
    });
    answers[0]("Exit");
    await flush();
    expect(destroyed()).toBe(0);
    await requestClose();
    answers[1]("退出");
    await flush();
    expect(destroyed()).toBe(1);
  });

  it("logs a dialog failure, keeps the window and asks again next time", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    await mounted();
    host.on("dialog.message", () => {
      throw "no dialog";
    });
    await requestClose();
    expect(error).toHaveBeenCalledWith("Exit confirmation failed", "no dialog");
    expect(destroyed()).toBe(0);
    host.on("dialog.message", () => "Exit");
    await requestClose();
    expect(destroyed()).toBe(1);
  });

  it("removes its listener when its owner goes away and destroys nothing afterwards", async () => {
    const view = await mounted();
    await requestClose();
    view.unmount();
    await flush();
    expect(host.listenerCount(CLOSE_REQUESTED_EVENT)).toBe(0);
    answers[0]("Exit");
    await flush();
    expect(destroyed()).toBe(0);
  });
});
