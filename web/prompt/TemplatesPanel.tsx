// The prompt templates in the left sidebar: insert one into the active
// tab's prompt editor with a click; create, edit and delete them.
import { useState, type MouseEvent } from "react";
import { useTranslate } from "../i18n";
import { confirmAsync } from "../host";
import { ContextMenu } from "../ui/ContextMenu";
import { TemplateModal } from "./TemplateModal";
import {
  deleteTemplate,
  useTemplates,
  type PromptTemplate,
  type TemplateInput,
} from "./templateStore";

export interface TemplatesPanelProps {
  onInsert: (content: string) => void;
  canInsert: boolean;
}

export function TemplatesPanel({ onInsert, canInsert }: TemplatesPanelProps) {
  const t = useTranslate();
  const templates = useTemplates();
  const [editing, setEditing] = useState<TemplateInput | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number; template: PromptTemplate } | null>(null);

  const insert = (template: PromptTemplate) => {
    if (canInsert) onInsert(template.content);
  };

  const remove = async (template: PromptTemplate) => {
    if (await confirmAsync(t("templates.deleteConfirm", { name: template.name }))) {
      deleteTemplate(template.id);
    }
  };

  const openMenu = (e: MouseEvent, template: PromptTemplate) => {
    e.preventDefault();
    setMenu({ x: e.clientX, y: e.clientY, template });
  };

  return (
    <div className="templates">
      <div className="templates-header">
        <span>{t("templates.title")}</span>
        <button
          type="button"
          className="btn btn-small"
          onClick={() => setEditing({ name: "", content: "" })}
        >
          {t("templates.new")}
        </button>
      </div>
      <ul className="templates-list">
        {templates.length === 0 && <li className="empty-hint">{t("templates.empty")}</li>}
        {templates.map((template) => (
          <li key={template.id} onContextMenu={(e) => openMenu(e, template)}>
            <div
              className={canInsert ? "template-name" : "template-name disabled"}
              title={canInsert ? t("templates.insertTitle") : t("templates.noActiveTab")}
              onClick={() => insert(template)}
            >
              {template.name}
            </div>
          </li>
        ))}
      </ul>
      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          onClose={() => setMenu(null)}
          items={[
            {
              label: t("templates.insert"),
              disabled: !canInsert,
              onClick: () => insert(menu.template),
            },
            {
              label: t("common.edit"),
              onClick: () => setEditing({ ...menu.template }),
            },
            { separator: true },
            { label: t("common.delete"), onClick: () => void remove(menu.template) },
          ]}
        />
      )}
      {editing && <TemplateModal initial={editing} onClose={() => setEditing(null)} />}
    </div>
  );
}
