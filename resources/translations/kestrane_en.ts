<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>FirmwareDialog</name>
    <message>
        <source>读版本</source>
        <translation>Read Version</translation>
    </message>
    <message>
        <source>固件选择</source>
        <translation>Select Firmware</translation>
    </message>
    <message>
        <source>固件升级</source>
        <translation>Upgrade Firmware</translation>
    </message>
    <message>
        <source>固件版本:
</source>
        <translation>Firmware version:
</translation>
    </message>
    <message>
        <source>
固件名称:
</source>
        <translation>
Firmware name:
</translation>
    </message>
    <message>
        <source>
固件版本:
</source>
        <translation>
Firmware version:
</translation>
    </message>
    <message>
        <source>
固件名称:[升级成功]
</source>
        <translation>
Firmware name:[upgrade succeeded]
</translation>
    </message>
    <message>
        <source>FDCAN固件升级</source>
        <translation>FDCAN Firmware Upgrade</translation>
    </message>
    <message>
        <source>电机固件升级</source>
        <translation>Motor Firmware Upgrade</translation>
    </message>
</context>
<context>
    <name>FirmwareGroupBox</name>
    <message>
        <source>电机固件升级</source>
        <translation>Motor Firmware Upgrade</translation>
    </message>
    <message>
        <source>读版本</source>
        <translation>Read Version</translation>
    </message>
    <message>
        <source>固件选择</source>
        <translation>Select Firmware</translation>
    </message>
    <message>
        <source>固件升级</source>
        <translation>Upgrade Firmware</translation>
    </message>
    <message>
        <source>固件名称</source>
        <translation>Firmware Name</translation>
    </message>
</context>
<context>
    <name>JZChat</name>
    <message>
        <source>Jovra智能chat</source>
        <translation>Jovra Smart Chat</translation>
    </message>
    <message>
        <source>对话内容将显示在这里...</source>
        <translation>The conversation will appear here...</translation>
    </message>
    <message>
        <source>输入消息...</source>
        <translation>Type a message...</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>&lt;b&gt;上帝:&lt;/b&gt; </source>
        <translation>&lt;b&gt;Me:&lt;/b&gt; </translation>
    </message>
    <message>
        <source>错误: Python进程未运行!</source>
        <translation>Error: the chatbot program is not running!</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>校准</source>
        <translation>Calibration</translation>
    </message>
    <message>
        <source>质量分析</source>
        <translation>Quality Analysis</translation>
    </message>
    <message>
        <source>CANOpen</source>
        <translation>CANOpen</translation>
    </message>
    <message>
        <source>PDO映射</source>
        <translation>PDO Mapping</translation>
    </message>
    <message>
        <source>测试</source>
        <translation>Test</translation>
    </message>
</context>
</TS>
