import { describe, expect, it } from "vitest";
import { emptyProfileForm, formToInput, portFromText, profileToForm } from "./profileForm";

describe("port text", () => {
  it.each([
    ["", 22],
    ["0", 22],
    ["abc", 22],
    ["-", 22],
    [" 2222 ", 2222],
    ["0x16", 22],
    ["0x1F", 31],
    ["0o17", 15],
    ["0b101", 5],
    ["2.2e3", 2200],
    ["22.5", 22.5],
    ["-5", -5],
    ["70000", 70000],
  ])("%j is sent as %d", (text, port) => {
    expect(portFromText(text)).toBe(port);
  });
});

describe("saved input", () => {
  it("sends an empty secret as null and leaves an empty key path out", () => {
    const { input, secret } = formToInput({ ...emptyProfileForm(), name: " a ", host: "h" });
    expect(secret).toBeNull();
    expect(input).toEqual({
      id: "",
      name: " a ",
      host: "h",
      port: 22,
      username: "",
      authType: "password",
    });
    expect("keyPath" in input).toBe(false);
  });

  it("keeps a key path typed before switching back to password, and the secret as typed", () => {
    const form = {
      ...emptyProfileForm(),
      keyPath: "/k",
      secret: " ",
      authType: "password" as const,
    };
    expect(formToInput(form)).toEqual({
      input: expect.objectContaining({ keyPath: "/k", authType: "password" }),
      secret: " ",
    });
  });

  it("gives each caller its own empty form", () => {
    const a = emptyProfileForm();
    a.name = "changed";
    expect(emptyProfileForm().name).toBe("");
  });

  it("turns a stored profile into a form without its secret", () => {
    const form = profileToForm({
      id: "1",
      name: "n",
      host: "h",
      port: 2222,
      username: "u",
      authType: "privateKey",
      hasSecret: true,
    });
    expect(form).toEqual({
      id: "1",
      name: "n",
      host: "h",
      port: "2222",
      username: "u",
      authType: "privateKey",
      keyPath: "",
      secret: "",
    });
  });
});
