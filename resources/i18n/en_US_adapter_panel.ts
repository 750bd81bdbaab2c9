<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>ConnectGroupBox</name>
    <message>
        <source>设备端口</source>
        <translation>Device Port</translation>
    </message>
    <message>
        <source>工作模式</source>
        <translation>Working Mode</translation>
    </message>
    <message>
        <source>数据域波特率</source>
        <translation>Data Field Baud Rate</translation>
    </message>
    <message>
        <source>采样点</source>
        <translation>Sampling Point</translation>
    </message>
    <message>
        <source>固件更新</source>
        <translation>FW Update</translation>
    </message>
    <message>
        <source>恢复出厂</source>
        <translation>Factory Reset</translation>
    </message>
    <message>
        <source>保存参数</source>
        <translation>Save Param</translation>
    </message>
    <message>
        <source>刷新设备</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>更新配置</source>
        <translation>Update Config</translation>
    </message>
    <message>
        <source>自定义</source>
        <translation>Customize</translation>
    </message>
    <message>
        <source>仲裁域波特率</source>
        <translation>Arbitration Baud Rate</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud Rate</translation>
    </message>
    <message>
        <source>选择文件</source>
        <translation>Select File</translation>
    </message>
    <message>
        <source>烧录文件 (*.enc)</source>
        <translation>Programming File (*.enc)</translation>
    </message>
</context>
<context>
    <name>FdcanAdapterControl</name>
    <message>
        <source>固件文件无法打开：%1</source>
        <translation>Cannot open the firmware file: %1</translation>
    </message>
    <message>
        <source>固件文件无法读取：%1</source>
        <translation>Cannot read the firmware file: %1</translation>
    </message>
    <message>
        <source>固件文件为空</source>
        <translation>The firmware file is empty</translation>
    </message>
    <message>
        <source>固件包%1/%2未被确认（代码%3）：%4</source>
        <translation>Firmware packet %1 of %2 not acknowledged (code %3): %4</translation>
    </message>
    <message>
        <source>升级结束命令未被确认（代码%1）：%2</source>
        <translation>End of upgrade not acknowledged (code %1): %2</translation>
    </message>
</context>
<context>
    <name>FirmwareDialog</name>
    <message>
        <source>读版本</source>
        <translation>Read Version</translation>
    </message>
    <message>
        <source>固件选择</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>固件升级</source>
        <translation>Upgrade</translation>
    </message>
    <message>
        <source>FDCAN固件升级</source>
        <translation>FDCAN Firmware Upgrade</translation>
    </message>
    <message>
        <source>电机固件升级</source>
        <translation>Motor Firmware Upgrade</translation>
    </message>
    <message>
        <source>固件版本:
</source>
        <translation>Firmware Version:
</translation>
    </message>
    <message>
        <source>
固件名称:
</source>
        <translation>
Firmware Name:
</translation>
    </message>
    <message>
        <source>
固件版本:
</source>
        <translation>
Firmware Version:
</translation>
    </message>
    <message>
        <source>
固件名称:[升级成功]
</source>
        <translation>
Firmware Name:[Upgrade Succeeded]
</translation>
    </message>
    <message>
        <source>
升级失败：</source>
        <translation>
Upgrade failed: </translation>
    </message>
</context>
<context>
    <name>Ui_ConnectGroupBox</name>
    <message>
        <source>FDCAN配置</source>
        <translation>FDCAN Configuration</translation>
    </message>
    <message>
        <source>设备端口</source>
        <translation>Device Port</translation>
    </message>
    <message>
        <source>工作模式</source>
        <translation>Working Mode</translation>
    </message>
    <message>
        <source>仲裁域波特率</source>
        <translation>Arbitration Baud Rate</translation>
    </message>
    <message>
        <source>数据域波特率</source>
        <translation>Data Field Baud Rate</translation>
    </message>
    <message>
        <source>采样点</source>
        <translation>Sampling Point</translation>
    </message>
    <message>
        <source>固件更新</source>
        <translation>Firmware Update</translation>
    </message>
    <message>
        <source>恢复出厂</source>
        <translation>Factory Reset</translation>
    </message>
    <message>
        <source>保存配置</source>
        <translation>Save Config</translation>
    </message>
    <message>
        <source>刷新设备</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>更新配置</source>
        <translation>Update Config</translation>
    </message>
</context>
</TS>
