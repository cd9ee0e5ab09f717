import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "../host/fakeHost";
import { ProfileEditor } from "./ProfileEditor";
import { emptyProfileForm, type ProfileForm } from "./profileForm";

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
});
afterEach(() => {
  cleanup();
  host.restore();
});

const saveCalls = () => host.calls.filter((c) => c.cmd === "save_profile").map((c) => c.args);

function open(initial: ProfileForm = emptyProfileForm()) {
  const onClose = vi.fn();
  const onSaved = vi.fn();
  render(<ProfileEditor initial={initial} onClose={onClose} onSaved={onSaved} />);
  return { onClose, onSaved };
}

const input = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const type = (label: string, value: string) =>
  fireEvent.change(input(label), { target: { value } });

describe("fields", () => {
  it("a new key-file profile asks for path and an optional pass phrase", () => {
    open();
    fireEvent.change(screen.getByLabelText("Auth Type"), { target: { value: "privateKey" } });
    expect(screen.getByText("New Connection")).toBeTruthy();
    expect(input("Private Key Path").placeholder).toBe("C:\\Users\\you\\.ssh\\id_ed25519");
    expect(input("Key Passphrase (optional)").type).toBe("password");
  });

  it("editing a password profile says an empty field keeps the stored password", () => {
    open({ ...emptyProfileForm(), id: "p1", name: "Srv" });
    expect(screen.getByText("Edit Connection")).toBeTruthy();
    expect(input("Password (leave empty to keep unchanged)").placeholder).toBe(
      "Stored in the OS credential store",
    );
  });
});

describe("save", () => {
  it("sends the form as typed with the port converted, a null secret and no key path", async () => {
    host.on("save_profile", (args) => args.input);
    const { onSaved } = open();
    type("Name", " Box ");
    type("Host", "h.example.com");
    type("Port", " 2222 ");
    type("Username", "ann");
    fireEvent.click(screen.getByText("Save"));
    await waitFor(() => expect(onSaved).toHaveBeenCalled());
    expect(saveCalls()).toEqual([
      {
        input: {
          id: "",
          name: " Box ",
          host: "h.example.com",
          port: 2222,
          username: "ann",
          authType: "password",
        },
        secret: null,
      },
    ]);
  });

  it("sends a secret typed under one type with the other, and a key path kept from before", async () => {
    host.on("save_profile", (args) => args.input);
    open();
    fireEvent.change(screen.getByLabelText("Auth Type"), { target: { value: "privateKey" } });
    type("Private Key Path", "/root/.ssh/id_ed25519");
    type("Key Passphrase (optional)", "pp");
    fireEvent.change(screen.getByLabelText("Auth Type"), { target: { value: "password" } });
    expect(input("Password").value).toBe("pp");
    fireEvent.click(screen.getByText("Save"));
    await waitFor(() => expect(saveCalls()).toHaveLength(1));
    expect(saveCalls()[0]).toMatchObject({
      input: { authType: "password", keyPath: "/root/.ssh/id_ed25519" },
      secret: "pp",
    });
  });

  it("disables both buttons while saving and shows a failure with the form kept", async () => {
    let fail!: (e: string) => void;
    host.on("save_profile", () => new Promise((_, r) => (fail = r)));
    const { onClose, onSaved } = open();
    type("Name", "Srv");
    type("Port", "70000");
    fireEvent.click(screen.getByText("Save"));
    await waitFor(() => expect(saveCalls()).toHaveLength(1));
    expect((screen.getByText("Save") as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByText("Cancel") as HTMLButtonElement).disabled).toBe(true);
    const backdrop = document.querySelector(".modal-backdrop")!;
    fireEvent.mouseDown(backdrop);
    fireEvent.mouseUp(backdrop);
    expect(onClose).not.toHaveBeenCalled();
    const error = "invalid args `input` for command `save_profile`: number out of range for port";
    fail(error);
    expect(await screen.findByText(error)).toBeTruthy();
    expect((screen.getByText("Save") as HTMLButtonElement).disabled).toBe(false);
    expect(input("Name").value).toBe("Srv");
    expect(input("Port").value).toBe("70000");
    expect(onSaved).not.toHaveBeenCalled();
  });
});

describe("backdrop", () => {
  it("closes only when the press and the release are both on the backdrop", () => {
    const { onClose } = open();
    const backdrop = document.querySelector(".modal-backdrop")!;
    fireEvent.mouseDown(input("Name"));
    fireEvent.mouseUp(backdrop);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(backdrop);
    fireEvent.mouseUp(input("Name"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(backdrop);
    fireEvent.mouseUp(backdrop);
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
